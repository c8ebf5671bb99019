/*
 * Turns one line of text into an action on a Board and a reply. The line is split into words, and
 * the first word, the number of words and any argument must all match before the board is touched.
 * Nothing is kept between calls: the switches live in the board's Config, which the status command
 * reads back.
 */
#include "board/board_commands.h"

#include <string>
#include <vector>

namespace eepgm::board {
namespace {

constexpr const char* kHelp =
    "reset                  press the Reset switch\n"
    "switch user|bootstrap  move the User/Bootstrap switch (acts at the next reset)\n"
    "erase on|off           move the Erase switch\n"
    "status                 the switches and what the chip is doing\n";

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      // The clear() below is needed after the move, which leaves the word's contents unspecified.
      // Runs of blanks add no empty words.
      if (!word.empty()) out.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

std::string status(Board& board) {
  const Config& c = board.config();
  std::string out = "switch=";
  out += c.bootstrap ? "bootstrap" : "user";
  out += " erase=";
  out += c.erase ? "on" : "off";
  out += " chip=";
  // With no program running, this word follows the switch's present position, even if it moved
  // since the last reset.
  out += board.programRunning() ? "running" : (c.bootstrap ? "bootstrap" : "stopped");
  out += "\n";
  // A programmed byte the EEPROM file could not keep (its echo went out
  // inverted).
  if (!board.keepFault().empty()) out += "not kept: " + board.keepFault() + "\n";
  return out;
}

}  // namespace

ControlReply runBoardCommand(Board& board, std::string_view command, double now) {
  const std::vector<std::string> w = words(command);
  if (w.empty()) return {false, "no command (help lists them)"};
  const std::string& verb = w[0];
  // n leaves out the verb. Checked first, it also keeps w[1] from being read when there is no
  // argument.
  auto takes = [&](std::size_t n) { return w.size() == n + 1; };
  if (verb == "help" && takes(0)) return {true, kHelp};
  if (verb == "status" && takes(0)) return {true, status(board)};
  if (verb == "reset" && takes(0)) {
    board.reset(now);
    return {true, ""};
  }
  if (verb == "switch" && takes(1) && (w[1] == "user" || w[1] == "bootstrap")) {
    board.config().bootstrap = w[1] == "bootstrap";
    return {true, ""};
  }
  if (verb == "erase" && takes(1) && (w[1] == "on" || w[1] == "off")) {
    board.config().erase = w[1] == "on";
    return {true, ""};
  }
  // A known verb gets this far only with wrong arguments, so "erase maybe" is told what erase
  // takes.
  if (verb == "reset" || verb == "status" || verb == "help")
    return {false, verb + " takes no arguments"};
  if (verb == "switch") return {false, "switch takes user or bootstrap"};
  if (verb == "erase") return {false, "erase takes on or off"};
  return {false, "unknown command \"" + verb + "\" (help lists them)"};
}

}  // namespace eepgm::board
