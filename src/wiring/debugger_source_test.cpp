// The debugger at the level of the source: the shipped demo with its
// symbol files, burnt into EEPROM and run from a reset at User, and small
// RAM programs for calls, EEPROM1 and writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/debugger.h"
#include "support/board_command.h"
#include "support/byte_text.h"
#include "wiring/board_commands.h"

namespace eepgm::board {
namespace {

const std::string kDemo = EEPGM_SOURCE_DIR "/tests/fixtures/demo.s19";

class SourceDebugger : public ::testing::Test {
 protected:
  SourceDebugger() : board(config()) {}
  static Config config() {
    Config c;
    c.bootstrap = false;
    return c;
  }

  /// The demo's bytes in EEPROM, as a burn leaves them, and its symbols.
  void burnDemo() {
    pokeS1(readText(kDemo), [&](int address, int byte) {
      board.poke(static_cast<uint16_t>(address), static_cast<uint8_t>(byte));
    });
    EXPECT_EQ(ctl("symbols " + kDemo), "6 labels, 14 lines of demo.asm\n");
    board.connect({}, now);
  }
  /// A RAM program at $007D, started as the bootstrap ROM starts one.
  void loadRam(const std::string& program) {
    board.config().bootstrap = true;
    board.connect({}, now);
    board.reset(now);
    ASSERT_EQ(received(), bytes({0x00}));
    for (std::size_t i = 0; i < program.size(); ++i) {
      board.send(bytes({0x00, static_cast<int>(0x7D + i), static_cast<uint8_t>(program[i])}), now);
      ASSERT_EQ(received(), program.substr(i, 1));
    }
    board.send(bytes({0xFF}), now);
    ASSERT_TRUE(board.programRunning());
  }
  /// A command that must be taken: its output.
  std::string ctl(const std::string& command) { return test::taken(board, command, now); }
  /// A command that must be refused: the reason.
  std::string refused(const std::string& command) { return test::refused(board, command, now); }
  /// Lets 10 ms pass and takes what reached the PC.
  std::string received() {
    now += 0.01;
    return board.receive(64, now);
  }
  /// The stop status tells, after letting time pass.
  std::string stopLine() {
    now += 0.01;
    const std::string s = ctl("status");
    const std::size_t at = s.find("stop: ");
    return at == std::string::npos ? "(not stopped) " + s
                                   : s.substr(at + 6, s.find('\n', at) - at - 6);
  }

  Board board;
  double now = 10.0;
};

TEST_F(SourceDebugger, BreaksAtALabelOrASourceLineAndSaysWhereItStopped) {
  burnDemo();
  for (const char* at : {"wait", "demo.asm:25", "next+5", "80F"}) {
    SCOPED_TRACE(at);
    ctl(std::string("break ") + at);
    board.reset(now);
    EXPECT_EQ(stopLine(), "break at 080F (wait, demo.asm:25)");
    EXPECT_EQ(ctl("regs"),
              "PC=080F A=48 X=00 SP=00FF CC=E8 H=0 I=1 N=0 Z=0 C=0 stopped cycles=22  at wait "
              "(demo.asm:25)\n");
    ctl(std::string("delete ") + at);
    EXPECT_EQ(ctl("break"), "");
  }
  // The reason, with the nearest names or lines.
  EXPECT_EQ(refused("break wiat"), "no symbol wiat (nearest: wait)");
  EXPECT_EQ(refused("break demo.asm:40"),
            "demo.asm:40 has no code after it; the last line with code is demo.asm:31");
  EXPECT_EQ(refused("mem demo.asm:25"), "a source line is no address here: demo.asm:25");

  // A step, and dis and mem with the labels.
  ctl("break wait");
  board.reset(now);
  EXPECT_EQ(stopLine(), "break at 080F (wait, demo.asm:25)");
  EXPECT_EQ(ctl("step"),
            "PC=0812 A=48 X=00 SP=00FF CC=E9 H=0 I=1 N=0 Z=0 C=1 stopped cycles=27  at wait+3 "
            "(demo.asm:26)\n");
  EXPECT_EQ(ctl("dis next 4"),
            "next:\n"
            "080A  D6 08 1E  LDA   $081E,X\n"
            "080D  27 08     BEQ   $0817  ; done\n"
            "wait:\n"
            "080F  0F 10 FD  BRCLR 7,$10,$080F  ; wait\n"
            "0812  B7 11     STA   $11\n");
  EXPECT_EQ(ctl("mem hello 16"),
            "081E  48 65 6C 6C 6F 20 66 72 - 6F 6D 20 65 65 70 67 6D   Hello from eepgm  hello\n");
}

TEST_F(SourceDebugger, AWatchOnScdrStopsAfterTheStoreWithItsByte) {
  burnDemo();
  ctl("watch 11 w");
  EXPECT_EQ(ctl("watch"), "$0011 w\n");
  board.reset(now);
  EXPECT_EQ(stopLine(),
            "watch $0011 write $48 by PC=0812 (wait+3, demo.asm:26), stopped at 0814 (wait+5, "
            "demo.asm:27)");
  EXPECT_EQ(received(), "H") << "the store went out";
  const Debugger::Stop& s = board.debugger().lastStop();
  EXPECT_EQ(s.why, Debugger::Stop::Why::kWatch);
  EXPECT_EQ(s.address, 0x11);
  EXPECT_EQ(s.by, 0x812);
  EXPECT_EQ(s.pc, 0x814);
  // Looking trips no watch, reads of the register included.
  ctl("watch 10-11 rw");
  for (const char* look : {"regs", "mem 10 2", "dis wait 2", "io", "backtrace"}) ctl(look);
  EXPECT_EQ(board.debugger().lastStop().pc, 0x814);
  // The next 'e' is stopped the same way; with the watch gone the text runs
  // out.
  ctl("continue");
  EXPECT_NE(stopLine().find("read $C0 by PC=080F"), std::string::npos) << "SCSR polled";
  ctl("unwatch 10");
  ctl("unwatch 11");
  EXPECT_EQ(refused("unwatch 11"), "no watch at $0011");
  ctl("continue");
  EXPECT_EQ(received(), "ello from eepgm!\r\n");
  EXPECT_EQ(ctl("status"), "switch=user erase=on chip=running\n");
}

TEST_F(SourceDebugger, ConditionsUntilNextAndATraceOfThePoll) {
  burnDemo();
  ctl("break next if X == 5 && [hello] == 48 && Z == 0");
  EXPECT_EQ(ctl("break"), "$080A next (demo.asm:23) if X == 5 && [hello] == 48 && Z == 0\n");
  board.reset(now);
  EXPECT_EQ(stopLine(), "break at 080A (next, demo.asm:23) if X == 5 && [hello] == 48 && Z == 0");
  EXPECT_EQ(ctl("regs").substr(13, 4), "X=05");
  EXPECT_EQ(received(), "Hello");
  for (const char* bad : {"break next if Q == 1", "break next if X = 1", "break next if X == 100",
                          "break next if X == 1 &&", "break next if [nowhere] == 1"})
    refused(bad);

  ctl("delete next");
  ctl("until done");
  EXPECT_EQ(stopLine(), "until at 0817 (done, demo.asm:29)");
  EXPECT_EQ(received(), " from eepgm!\r\n");
  // next over an instruction that calls nothing is a step.
  ctl("next");
  EXPECT_EQ(stopLine(), "next at 0817 (done, demo.asm:29)") << "BRCLR to itself: no key yet";

  // The poll for a key, traced: its first round, then one line.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("eepgm-source-trace-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "trace.txt").string();
  ctl("trace on " + file);
  ctl("trace range done-hello");
  const uint64_t skipped = board.stats().skipped_cycles;
  ctl("continue");
  now += 0.05;
  board.send("k", now);
  ctl("break wait");
  EXPECT_EQ(stopLine(), "break at 080F (wait, demo.asm:25)");
  ctl("trace off");
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(0, 34), "0817  0B 10 FD  BRCLR 5,$10,$0817 ");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"( +done: \d{4,} times round)"))) << lines[1];
  // Every turn of the 50 ms counts (5 cycles a turn at 2 MHz), those the
  // board skipped while the trace folded them included: a traced poll
  // costs the host no more than an untraced one.
  EXPECT_GE(std::stol(lines[1].substr(lines[1].find(": ") + 2)), 19000) << lines[1];
  EXPECT_GT(board.stats().skipped_cycles - skipped, 90'000u) << "the folded turns were run";
  EXPECT_EQ(lines[2].substr(0, 4), "0817") << "the key came";
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const int pc = std::stoi(lines[i].substr(0, 4), nullptr, 16);
    EXPECT_TRUE(pc >= 0x817 && pc <= 0x81E) << "outside the range: " << lines[i];
  }
  std::filesystem::remove_all(dir);
}

// Calls nested two deep:
//   007D  5F        top:   CLRX
//   007E  AD 04     loop:  BSR outer
//   0080  5C               INCX
//   0081  20 FB            BRA loop
//   0083  9D               NOP
//   0084  CD 00 89  outer: JSR inner
//   0087  4C               INCA
//   0088  81               RTS
//   0089  4C        inner: INCA
//   008A  81               RTS
const std::string kCalls =
    bytes({0x5F, 0xAD, 0x04, 0x5C, 0x20, 0xFB, 0x9D, 0xCD, 0x00, 0x89, 0x4C, 0x81, 0x4C, 0x81});

TEST_F(SourceDebugger, NextFinishAndTheCallStack) {
  ctl("break 89");
  loadRam(kCalls);
  EXPECT_EQ(stopLine(), "break at 0089");
  EXPECT_EQ(ctl("backtrace"),
            "PC=0089\n"
            "  call to 0089 from 0084\n"
            "  call to 0084 from 007E\n");
  ASSERT_EQ(board.debugger().frames().size(), 2u);
  EXPECT_EQ(board.debugger().frames()[0].sp, 0xFF);
  EXPECT_EQ(board.debugger().frames()[1].sp, 0xFD);
  ctl("finish");
  EXPECT_EQ(stopLine(), "finish at 0087");
  EXPECT_EQ(ctl("backtrace"), "PC=0087\n  call to 0084 from 007E\n");
  ctl("finish");
  EXPECT_EQ(stopLine(), "finish at 0080");
  EXPECT_EQ(refused("finish"),
            "no call to finish: the CPU is in no routine the debugger saw it enter");
  ctl("next");
  ctl("next");
  EXPECT_EQ(stopLine(), "next at 007E");
  // Over the BSR: the breakpoint inside stops it first, and finish goes on
  // out of both calls.
  ctl("next");
  EXPECT_EQ(stopLine(), "break at 0089");
  ctl("delete 89");
  ctl("finish");
  EXPECT_EQ(stopLine(), "finish at 0087");
  ctl("finish");
  EXPECT_EQ(stopLine(), "finish at 0080");
  ctl("next");
  ctl("next");
  EXPECT_EQ(stopLine(), "next at 007E");
  // With nothing in the way, next runs both calls whole: A two more.
  const std::string before = ctl("regs");
  ctl("next");
  EXPECT_EQ(stopLine(), "next at 0080");
  const std::string after = ctl("regs");
  EXPECT_EQ(std::stoi(after.substr(10, 2), nullptr, 16),
            std::stoi(before.substr(10, 2), nullptr, 16) + 2)
      << before << after;
  EXPECT_TRUE(board.debugger().frames().empty());
  ctl("until 89");
  EXPECT_EQ(stopLine(), "until at 0089");
  EXPECT_EQ(board.debugger().frames().size(), 2u);
  EXPECT_EQ(refused("until nowhere"), "no symbol nowhere (no symbols are loaded)");
}

TEST_F(SourceDebugger, SetAndPokeWriteAsTheCpuWould) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("eepgm-source-poke-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  board.config().eeprom_file = (dir / "eeprom.bin").string();
  loadRam(kCalls);
  EXPECT_NE(refused("set A 7F").find("stop it first"), std::string::npos);
  ctl("stop");
  EXPECT_EQ(ctl("set A 7F").substr(0, 13), "PC=007D A=7F ");
  ctl("set Z 1");
  ctl("set x $40");
  ctl("set pc 89");
  EXPECT_EQ(ctl("regs").substr(0, 32), "PC=0089 A=7F X=40 SP=00FF CC=EA ");
  for (const char* bad : {"set Q 1", "set A 100", "set Z 2", "set SP 10", "set PC 2000"})
    refused(bad);

  // RAM, an I/O register with its side effect, an EEPROM cell kept in the
  // file; the ROM refused.
  ctl("poke 90 12 34");
  EXPECT_EQ(ctl("mem 90 2").substr(0, 11), "0090  12 34");
  board.receive(64, now);
  ctl("poke 0F 08");  // SCCR2: the transmitter on
  ctl("poke 11 41");  // SCDR
  EXPECT_EQ(received(), "A");
  ctl("poke 850 AB CD");
  std::ifstream in(dir / "eeprom.bin", std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();
  const std::string image = file.str();
  ASSERT_GE(image.size(), 0x852u);
  EXPECT_EQ(image.substr(0x850, 2), bytes({0xAB, 0xCD})) << "kept as a programmed byte is";
  EXPECT_EQ(refused("poke 1F00 00"), "$1F00 is the bootstrap ROM: nothing can be written there");
  EXPECT_EQ(refused("poke 1FFF 00 00"), "the bytes go past $1FFF");
  refused("poke 90 100");
  std::filesystem::remove_all(dir);
}

// Programs EEPROM1 through the EEPROM control register:
//   007D  A6 02     LDA #E1LAT
//   007F  B7 07     STA EECR
//   0081  A6 5A     LDA #$5A
//   0083  C7 01 30  STA $0130
//   0086  A6 03     LDA #E1LAT|E1PGM
//   0088  B7 07     STA EECR
//   008A  20 FE     BRA *
TEST_F(SourceDebugger, AWatchOverEeprom1CatchesAProgramWritingItThroughTheControlRegister) {
  ctl("watch 100-1FF w");
  loadRam(bytes(
      {0xA6, 0x02, 0xB7, 0x07, 0xA6, 0x5A, 0xC7, 0x01, 0x30, 0xA6, 0x03, 0xB7, 0x07, 0x20, 0xFE}));
  EXPECT_EQ(stopLine(), "watch $0130 write $5A by PC=0083, stopped at 0086");
  EXPECT_EQ(ctl("io").find("$0007 EECR   02 ECLK=0 E1ERA=0 E1LAT=1 E1PGM=0\n") == std::string::npos,
            false)
      << ctl("io");
}

// What the CPU is doing, as status names it.
TEST_F(SourceDebugger, StatusNamesWaitAndStopAsTheChipSleeps) {
  struct Case {
    uint8_t opcode;
    const char* state;
  };
  for (const Case c : {Case{0x8F, "waiting"}, Case{0x8E, "halted"}, Case{0x9D, "running"}}) {
    SCOPED_TRACE(c.state);
    loadRam(bytes({c.opcode, 0x20, 0xFE}));  // the instruction, then BRA to itself
    now += 0.01;
    EXPECT_EQ(ctl("status"), "switch=bootstrap erase=on chip=" + std::string(c.state) + "\n");
    ctl("stop");
    EXPECT_EQ(ctl("status").substr(0, 38), "switch=bootstrap erase=on chip=stopped");
  }
}

}  // namespace
}  // namespace eepgm::board
