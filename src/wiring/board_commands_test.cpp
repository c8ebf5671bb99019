#include "wiring/board_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/byte_text.h"
#include "support/temp_folder.h"

namespace eepgm::board {
namespace {

std::string fileText(const char* path) {
  std::ifstream file(path);
  EXPECT_TRUE(file) << path;
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The help shows a row for each form of every command the board takes, and
// no other; the manual page's list describes each command and no other, and
// the README names each.
TEST(BoardCommands, TheHelpTheManualAndTheReadmeShowEveryCommandTheBoardTakes) {
  Config config;
  config.eeprom_file.clear();
  Board board(config);
  const ControlReply help = runBoardCommand(board, "help", 0);
  ASSERT_TRUE(help.ok);
  std::istringstream usage(boardCommandHelp("  "));
  for (std::string line; std::getline(usage, line);) EXPECT_LE(line.size(), 79u) << line;

  // The rows of the help: its lines that start at the margin, up to the
  // notes on the arguments ("ADDR is hex ...").
  std::set<std::string> shown;
  std::istringstream lines(help.text);
  for (std::string line; std::getline(lines, line) && !line.starts_with("ADDR ");) {
    if (line.starts_with(" ")) continue;
    const std::string name = line.substr(0, line.find(' '));
    shown.insert(name);
    const ControlReply reply = runBoardCommand(board, name, 0);
    EXPECT_EQ(reply.text.find("unknown command"), std::string::npos) << name << ": " << reply.text;
  }
  std::set<std::string> names;
  for (const BoardCommand& c : boardCommands()) {
    names.insert(std::string(c.name));
    EXPECT_NE(("\n" + help.text).find("\n" + c.syntax() + "  "), std::string::npos)
        << c.syntax() << " is not a row of\n"
        << help.text;
  }
  EXPECT_EQ(shown, names);

  // The manual's list: the paragraphs after the first ".TP" of CONTROLS up
  // to the next ".PP", each headed ".B reset", ".BR stop \", \" continue",
  // ".BI \"delete \" ADDR".
  const std::string man = fileText(EEPGM_SOURCE_DIR "/man/eepgm-board.1");
  const std::size_t controls = man.find("\n.SH CONTROLS\n");
  ASSERT_NE(controls, std::string::npos);
  const std::size_t first = man.find("\n.TP\n", controls);
  const std::string list = man.substr(first, man.find("\n.PP\n", first) - first);
  const std::regex heading("\n\\.TP\n\\.B[RI]? \"?([a-z]+)[^\n]*");
  std::set<std::string> described;
  for (auto it = std::sregex_iterator(list.begin(), list.end(), heading);
       it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(names.count((*it)[1]), 1u)
        << "man/eepgm-board.1 describes " << (*it)[1] << ", which the board does not take";
    for (const std::string& name : names)
      if (std::regex_search(it->str(), std::regex("\\b" + name + "\\b"))) described.insert(name);
  }
  EXPECT_EQ(described, names) << "man/eepgm-board.1 should describe each command in its list";

  // The README: in a --ctl example or in backquotes.
  const std::string readme = fileText(EEPGM_SOURCE_DIR "/README.md");
  for (const std::string& name : names)
    EXPECT_TRUE(std::regex_search(readme, std::regex("(`|--ctl [^ ]+ )" + name + "\\b")))
        << "README.md does not show " << name;
}

TEST(BoardCommands, TheSwitchesAndResetThroughTheirCommands) {
  Config config;
  config.line_timing = false;
  config.eeprom_file.clear();
  Board board(config);
  double now = 10;
  board.connect({}, now);
  now += 1;
  EXPECT_EQ(board.available(now), 0u) << "no reset without the switch";

  EXPECT_TRUE(runBoardCommand(board, "reset", now).ok);
  EXPECT_EQ(board.receive(8, now + 0.01), std::string(1, '\0')) << "the bootstrap's first byte";

  EXPECT_TRUE(runBoardCommand(board, "  switch   user ", now).ok);
  EXPECT_FALSE(board.config().bootstrap);
  EXPECT_TRUE(runBoardCommand(board, "erase off", now).ok);
  EXPECT_FALSE(board.config().erase);
  const ControlReply status = runBoardCommand(board, "status", now);
  EXPECT_TRUE(status.ok);
  EXPECT_EQ(status.text.substr(0, 25), "switch=user erase=off chi");

  // "switch other" flips it whichever way it stands and answers where it
  // went; the words that name a position answer nothing, as they did.
  for (const std::string at : {"bootstrap", "user"}) {
    const ControlReply moved = runBoardCommand(board, "switch other", now);
    EXPECT_TRUE(moved.ok);
    EXPECT_EQ(moved.text, "switch=" + at + "\n");
    EXPECT_EQ(board.config().bootstrap, at == "bootstrap");
    EXPECT_TRUE(runBoardCommand(board, "status", now).text.starts_with("switch=" + at + " "));
  }
  EXPECT_EQ(runBoardCommand(board, "switch user", now).text, "");

  struct Refused {
    const char* command;
    const char* reason;
  };
  for (const Refused& r : {Refused{"", "no command"}, Refused{"reset now", "takes no arguments"},
                           Refused{"switch sideways", "user, bootstrap or other"},
                           Refused{"switch other now", "user, bootstrap or other"},
                           Refused{"erase", "on or off"}, Refused{"fly", "unknown command"}}) {
    const ControlReply reply = runBoardCommand(board, r.command, now);
    EXPECT_FALSE(reply.ok) << r.command;
    EXPECT_NE(reply.text.find(r.reason), std::string::npos) << r.command << ": " << reply.text;
  }
  EXPECT_FALSE(board.config().bootstrap) << "a refused command changes nothing";
}

// The capture and IRQ pins moved on a running board: each edge the chip is
// set up for interrupts the program in RAM at once, which sends what it saw.
TEST(BoardCommands, PinMovesTheCapturePinsAndIrqOfARunningChip) {
  Config config;
  config.line_timing = false;
  config.eeprom_file.clear();
  Board board(config);
  // The interrupt vectors, in EEPROM: IRQ to $89, the captures to $8E.
  for (auto [at, isr] : {std::pair{0x1FFA, 0x89}, std::pair{0x1FF8, 0x8E}}) {
    board.poke(static_cast<uint16_t>(at), 0x00);
    board.poke(static_cast<uint16_t>(at + 1), static_cast<uint8_t>(isr));
  }
  // $7D  A6 0C        lda  #$0C       ; TE and RE
  // $7F  B7 0F        sta  SCCR2
  // $81  A6 80        lda  #$80       ; ICIE, IEDG1 = 0: TCAP1 on falling edges
  // $83  B7 12        sta  TCR
  // $85  9A           cli
  // $86  8F    loop:  wait
  // $87  20 FD        bra  loop
  // $89  A6 49 irq:   lda  #'I'
  // $8B  B7 11        sta  SCDR
  // $8D  80           rti
  // $8E  B6 13 cap:   lda  TSR
  // $90  A4 90        and  #$90       ; ICF1 $80, ICF2 $10
  // $92  BE 15        ldx  ICR1L      ; both flags cleared
  // $94  BE 1D        ldx  ICR2L
  // $96  B7 11        sta  SCDR       ; the capture flags the interrupt found
  // $98  80           rti
  const std::string program =
      bytes({0xA6, 0x0C, 0xB7, 0x0F, 0xA6, 0x80, 0xB7, 0x12, 0x9A, 0x8F, 0x20, 0xFD, 0xA6, 0x49,
             0xB7, 0x11, 0x80, 0xB6, 0x13, 0xA4, 0x90, 0xBE, 0x15, 0xBE, 0x1D, 0xB7, 0x11, 0x80});
  double now = 1;
  board.connect({}, now);
  board.reset(now);
  ASSERT_EQ(board.receive(8, now), bytes({0x00}));
  for (std::size_t i = 0; i < program.size(); ++i) {
    board.send(bytes({0x00, static_cast<int>(0x7D + i), static_cast<uint8_t>(program[i])}), now);
    ASSERT_EQ(board.receive(8, now), program.substr(i, 1));
  }
  board.send(bytes({0xFF}), now);
  auto after = [&](const char* command) {
    now += 0.01;
    board.available(now);
    const ControlReply reply = runBoardCommand(board, command, now);
    EXPECT_TRUE(reply.ok) << command << ": " << reply.text;
    now += 0.01;
    return board.receive(8, now);
  };
  EXPECT_EQ(after("regs"), "") << "nothing before an edge";
  EXPECT_EQ(after("pin TCAP1 0"), bytes({0x80}));
  EXPECT_EQ(after("pin TCAP1 1"), "") << "a rising edge is not the one selected";
  EXPECT_EQ(after("pin tcap2 0"), bytes({0x10}));
  EXPECT_EQ(after("pin TCAP2 0"), "") << "no edge: the level stays";
  EXPECT_EQ(after("pin IRQ 0"), "I");
  EXPECT_EQ(after("pin IRQ 1"), "") << "a rising edge latches nothing";
  EXPECT_EQ(after("pin IRQ 0"), "I");
  EXPECT_FALSE(board.config().pins.irq);
  EXPECT_TRUE(board.config().pins.tcap1);
  EXPECT_FALSE(board.config().pins.tcap2);

  for (const char* bad : {"pin IRQ 2", "pin TCAP3 0", "pin IRQ", "pin A 8 1", "pin IRQ 0 1"}) {
    const ControlReply reply = runBoardCommand(board, bad, now);
    EXPECT_FALSE(reply.ok) << bad;
    EXPECT_NE(reply.text.find("TCAP1, TCAP2 or IRQ"), std::string::npos) << bad << reply.text;
  }
  EXPECT_FALSE(board.config().pins.irq) << "a refused command changes nothing";
}

TEST(BoardCommands, StatusTellsOfAByteTheEepromFileCouldNotKeep) {
  const test::TempFolder folder("status-not-kept");
  const std::string dir = folder.path();
  std::ofstream(dir + "/plain") << "x";  // a file where the folder should be
  Config config;
  config.line_timing = false;
  config.eeprom_file = dir + "/plain/eeprom.bin";
  Board board(config);
  board.connect({}, 0);
  board.reset(0);
  board.receive(8, 0);
  EXPECT_EQ(runBoardCommand(board, "status", 0).text.find("not kept"), std::string::npos);
  board.send(std::string("\x08\x00\x12", 3), 0);
  EXPECT_EQ(board.receive(8, 0), "\xED") << "the echo inverted";
  const std::string status = runBoardCommand(board, "status", 0).text;
  EXPECT_NE(status.find("\nnot kept: "), std::string::npos) << status;
  EXPECT_NE(status.find("plain/eeprom.bin"), std::string::npos) << status;
}

}  // namespace
}  // namespace eepgm::board
