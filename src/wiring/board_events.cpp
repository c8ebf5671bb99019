#include "wiring/board_events.h"

#include <cstdio>

#include "board/debugger.h"
#include "wiring/board_commands.h"

namespace eepgm::board {

std::string stopEvent(Board& board, std::string_view words, double now) {
  std::string text(words);
  if (text.empty()) text = runBoardCommand(board, "regs", now).text;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return "stop " + text;
}

std::vector<std::string> sciEvents(std::string_view bytes) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (at % kSciEventBytes == 0) out.emplace_back("sci");
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(bytes[at]));
    out.back() += hex;
  }
  return out;
}

void publishBoardEvents(Board& board, ControlServer& server, double now) {
  const bool stops_wanted = server.wantsEvents(ControlEvent::kStop);
  const bool sci_wanted = server.wantsEvents(ControlEvent::kSci);
  // With no one to tell, the board is left to run when its owner asks.
  // Else it first runs up to now: a breakpoint reached meanwhile is told
  // before anything a command does next.
  if (stops_wanted || sci_wanted) board.cpuState(now);
  const std::vector<std::string> stops = board.debugger().takeStops();
  const std::string sent = board.takeSciSent();
  // What the program said before it stopped comes first.
  if (!sent.empty() && sci_wanted) {
    for (const std::string& line : sciEvents(sent)) server.publish(ControlEvent::kSci, line);
  }
  if (!stops_wanted) return;
  for (const std::string& words : stops)
    server.publish(ControlEvent::kStop, stopEvent(board, words, now));
}

}  // namespace eepgm::board
