// The debugger's commands on the board's seam: a RAM program loaded over
// the bootstrap protocol, stopped, looked at, stepped and let go on.
#include "board/debugger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "board/board.h"
#include "board/opcodes.h"
#include "support/board_command.h"
#include "support/byte_text.h"
#include "support/temp_folder.h"
#include "wiring/board_commands.h"

namespace eepgm::board {
namespace {

// Echoes every byte it receives plus one:
//   007D  0B 10 FD  wait:  BRCLR 5,$10,wait   RDRF
//   0080  B6 11            LDA   $11
//   0082  4C               INCA
//   0083  0F 10 FD  send:  BRCLR 7,$10,send   TDRE
//   0086  B7 11            STA   $11
//   0088  20 F3            BRA   wait
const std::string kEcho =
    bytes({0x0B, 0x10, 0xFD, 0xB6, 0x11, 0x4C, 0x0F, 0x10, 0xFD, 0xB7, 0x11, 0x20, 0xF3});

// An instant line and no reset but the ones the test asks for.
class BoardDebugger : public ::testing::Test {
 protected:
  static Config config() {
    Config c;
    return c;
  }
  BoardDebugger() : board(config()) {}

  void load(const std::string& program) {
    board.connect({}, now);
    ASSERT_EQ(ctl("regs").substr(52), "bootstrap cycles=0\n") << "no reset yet";
    board.reset(now);
    ASSERT_EQ(answer(0.001), bytes({0x00}));
    for (std::size_t i = 0; i < program.size(); ++i) {
      board.send(bytes({0x00, static_cast<int>(0x7D + i), static_cast<uint8_t>(program[i])}), now);
      ASSERT_EQ(answer(0.001), program.substr(i, 1));
    }
    board.send(bytes({0xFF}), now);
    ASSERT_TRUE(board.programRunning());
    loaded = true;
  }
  /// A command that must be taken: its output.
  std::string ctl(const std::string& command) { return test::taken(board, command, now); }
  /// A command that must be refused: the reason.
  std::string refused(const std::string& command) { return test::refused(board, command, now); }
  std::string answer(double seconds) {
    now += seconds;
    return board.receive(8, now);
  }

  Board board;
  double now = 10.0;
  bool loaded = false;
};

TEST_F(BoardDebugger, StopsAtABreakpointStepsAndGoesOn) {
  load(kEcho);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(ctl("regs").substr(52, 8), "running ");
  ctl("break 80");
  EXPECT_EQ(ctl("break"), "$0080\n");
  board.send("A", now);
  now += 0.01;
  EXPECT_EQ(answer(0.01), "") << "stopped before it answers";
  const std::regex stopped(
      R"(PC=0080 A=00 X=00 SP=00FF CC=E9 H=0 I=1 N=0 Z=0 C=1 stopped cycles=\d+\n)");
  const std::string at_break = ctl("regs");
  EXPECT_TRUE(std::regex_match(at_break, stopped)) << at_break;
  EXPECT_EQ(ctl("regs"), at_break) << "time does not move a stopped CPU";

  const std::string stepped = ctl("step");
  EXPECT_EQ(stepped.substr(0, 51), "PC=0082 A=41 X=00 SP=00FF CC=E9 H=0 I=1 N=0 Z=0 C=1");
  const auto cycles = [](const std::string& regs) {
    return std::stoull(regs.substr(regs.find("cycles=") + 7));
  };
  EXPECT_EQ(cycles(stepped) - cycles(at_break), 3u) << "LDA $11 (direct) takes 3 cycles";
  EXPECT_EQ(ctl("step 2").substr(0, 7), "PC=0086") << "INCA, then BRCLR not taken";

  EXPECT_EQ(ctl("continue"), "");
  EXPECT_EQ(answer(0.01), "B");
  // The breakpoint stays; the next byte stops there again, and a continue
  // from it runs the instruction at the breakpoint.
  board.send("C", now);
  now += 0.01;
  EXPECT_EQ(ctl("regs").substr(0, 7), "PC=0080");
  ctl("continue");
  EXPECT_EQ(answer(0.01), "D");
  ctl("delete 0x80");
  EXPECT_EQ(refused("delete $80"), "no breakpoint at $0080");
  board.send("E", now);
  EXPECT_EQ(answer(0.01), "F");
}

TEST_F(BoardDebugger, MemAndDisShowTheLoadedProgram) {
  load(kEcho);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(ctl("mem 7D 13"),
            "007D  0B 10 FD B6 11 4C 0F 10 - FD B7 11 20 F3            .....L..... .\n");
  EXPECT_EQ(ctl("mem 0x0080 3"), "0080  B6 11 4C                -                           ..L\n");
  const std::string two_rows = ctl("mem 7D 17");
  EXPECT_EQ(two_rows.substr(two_rows.find('\n') + 1),
            "008D  00                      -                           .\n");
  EXPECT_EQ(ctl("dis $7d 6"),
            "007D  0B 10 FD  BRCLR 5,$10,$007D\n"
            "0080  B6 11     LDA   $11\n"
            "0082  4C        INCA\n"
            "0083  0F 10 FD  BRCLR 7,$10,$0083\n"
            "0086  B7 11     STA   $11\n"
            "0088  20 F3     BRA   $007D\n");
  for (const char* bad : {"mem", "mem 2000", "mem 1FFF 2", "mem 80 0", "mem 80 x", "dis G",
                          "break 12345", "step 0", "step 100001", "pin E 0 1", "pin A 8 1",
                          "pin A 0 2", "trace on relative.txt", "trace", "regs now"})
    refused(bad);
}

TEST_F(BoardDebugger, LookingClearsNoFlagAndStoppingFreezesTheTimer) {
  // LDA $11 would clear RDRF after an SCSR read; this program never reads.
  load(bytes({0x20, 0xFE}));  // BRA to itself
  ASSERT_TRUE(loaded);
  now += 0.2;  // more than one turn of the counter: TOF set
  board.send("x", now);
  ASSERT_EQ(board.peek(0x13) & 0x20, 0x20) << "TOF";
  ASSERT_EQ(board.peek(0x10) & 0x20, 0x20) << "RDRF";
  ctl("mem 12 2");
  ctl("mem 10 16");  // SCSR, SCDR and the counter, after TSR
  ctl("dis 10 8");
  const std::string io = ctl("io");
  EXPECT_NE(io.find("$0010 SCSR   E0 TDRE=1 TC=1 RDRF=1 IDLE=0 OR=0 NF=0 FE=0\n"),
            std::string::npos)
      << io;
  EXPECT_NE(io.find(" TOF=1 "), std::string::npos) << io;
  EXPECT_EQ(board.peek(0x13) & 0x20, 0x20) << "TOF stays set";
  EXPECT_EQ(board.peek(0x10) & 0x20, 0x20) << "RDRF stays set";
  const std::string before = ctl("mem 18 2");
  now += 0.001;
  EXPECT_NE(ctl("mem 18 2"), before) << "the counter counts while the CPU runs";

  ctl("stop");
  const std::string frozen = ctl("mem 18 2");
  now += 1.0;
  EXPECT_EQ(ctl("mem 18 2"), frozen) << "and stands while it is stopped";
  // The receiver goes on: the byte waits, the next one overruns.
  board.send("yz", now);
  const std::string sci = ctl("mem 10 2");
  EXPECT_EQ(std::stoi(sci.substr(6, 2), nullptr, 16) & 0x28, 0x28) << "RDRF and OR set: " << sci;
  EXPECT_EQ(sci.substr(9, 2), "78") << "'x' still in SCDR";
  ctl("continue");
  now += 0.001;
  EXPECT_NE(ctl("mem 18 2"), frozen) << "counting again";
}

TEST_F(BoardDebugger, RefusesToStopTheBootstrapRom) {
  board.connect({}, now);
  board.reset(now);
  EXPECT_EQ(ctl("regs").substr(52, 10), "bootstrap ");
  for (const char* c : {"step", "stop", "continue", "next", "set A 1", "backtrace"})
    EXPECT_NE(refused(c).find("bootstrap ROM"), std::string::npos) << c;
  // A pin is the outside world's, whatever runs.
  ctl("pin B 3 1");
  EXPECT_EQ(board.config().pins.port[1], 0x08);
  EXPECT_EQ(ctl("mem 1 1").substr(0, 8), "0001  08") << "port B reads the pin";
  ctl("pin b 3 0");
  EXPECT_EQ(board.config().pins.port[1], 0x00);
}

TEST_F(BoardDebugger, ABreakpointSetBeforeTheProgramStopsItAtItsFirstInstruction) {
  ctl("break 7D");
  load(kEcho);
  ASSERT_TRUE(loaded);
  now += 0.01;
  EXPECT_EQ(ctl("regs").substr(0, 7), "PC=007D");
  EXPECT_EQ(ctl("status"), "switch=bootstrap erase=on chip=stopped\nstop: break at 007D\n");
}

TEST_F(BoardDebugger, TracesEveryInstructionWithItsCyclesUpToItsLimit) {
  load(kEcho);
  ASSERT_TRUE(loaded);
  const test::TempFolder dir;
  const std::string file = dir / "trace.txt";
  ctl("stop");
  EXPECT_EQ(ctl("trace on " + file), "tracing into " + file + "\n");
  board.send("A", now);
  ctl("continue");
  EXPECT_EQ(answer(0.001), "B");
  ctl("trace off");
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GE(lines.size(), 6u);
  // "0080  B6 11     LDA   $11          [ 3]  PC=0082 A=41 ... cycles=1234"
  // The loop's instructions and their cycles: BRCLR 5, LDA and INCA 3,
  // STA (direct) 4, BRA 3.
  const std::map<int, int> loop_cycles = {{0x0B, 5}, {0xB6, 3}, {0x4C, 3},
                                          {0x0F, 5}, {0xB7, 4}, {0x20, 3}};
  uint64_t last = 0;
  std::string path;
  for (const std::string& l : lines) {
    if (l.find(" times round") != std::string::npos) continue;  // the poll afterwards
    const int op = std::stoi(l.substr(6, 2), nullptr, 16);
    ASSERT_EQ(loop_cycles.count(op), 1u) << l;
    EXPECT_EQ(std::stoi(l.substr(36, 2)), loop_cycles.at(op)) << l;
    const uint64_t cycles = std::stoull(l.substr(l.find("cycles=") + 7));
    if (last != 0) {
      EXPECT_EQ(cycles - last, static_cast<uint64_t>(loop_cycles.at(op))) << l;
    }
    last = cycles;
    if (path.empty() || path.substr(path.size() - 4) != l.substr(0, 4))
      path += l.substr(0, 4) + " ";
  }
  EXPECT_NE(path.find("007D 0080 0082 0083 0086 0088 007D "), std::string::npos) << path;
  EXPECT_EQ(lines[1].substr(0, 41), "0080  B6 11     LDA   $11          [ 3]  ");
  EXPECT_EQ(lines[1].substr(41, 51), "PC=0082 A=41 X=00 SP=00FF CC=E9 H=0 I=1 N=0 Z=0 C=1");

  // A trace stops at its size; a poll that runs round unchanged does not
  // fill it, the echoes do.
  board.debugger().setTraceLimit(1000);
  ctl("trace on " + file);
  for (int i = 0; i < 4; ++i) {
    board.send("a", now);
    now += 0.01;
    board.available(now);
  }
  EXPECT_FALSE(board.debugger().tracing());
  std::ifstream full(file);
  std::stringstream text;
  text << full.rdbuf();
  EXPECT_LE(text.str().size(), 1100u);
  EXPECT_NE(text.str().find("trace ended: the file reached its limit of 1000 bytes\n"),
            std::string::npos);
}

TEST_F(BoardDebugger, TracesAnInterruptAndStepsIntoItsHandler) {
  // The SCI's receive interrupt to $0090, which reads the byte and returns.
  board.poke(0x1FF2, 0x00);
  board.poke(0x1FF3, 0x90);
  //   007D  A6 2C  LDA #$2C ; TE RE RIE
  //   007F  B7 0F  STA $0F
  //   0081  9A     CLI
  //   0082  20 FE  BRA $0082
  //   0090  B6 10  LDA $10 ; the handler, loaded with the rest
  //   0092  B6 11  LDA $11
  //   0094  80     RTI
  std::string program = bytes({0xA6, 0x2C, 0xB7, 0x0F, 0x9A, 0x20, 0xFE});
  program.resize(0x90 - 0x7D, '\0');
  program += bytes({0xB6, 0x10, 0xB6, 0x11, 0x80});
  load(program);
  ASSERT_TRUE(loaded);
  ctl("break 82");
  now += 0.001;
  EXPECT_EQ(ctl("regs").substr(0, 7), "PC=0082");
  board.send("a", now);
  EXPECT_EQ(ctl("step").substr(0, 26), "PC=0090 A=2C X=00 SP=00FA ") << "into the handler";
  EXPECT_EQ(ctl("mem FB 5"), "00FB  E0 2C 00 00 82          -                           .,...\n")
      << "CCR, A, X, PC stacked";
  EXPECT_EQ(ctl("step 2").substr(0, 26), "PC=0094 A=61 X=00 SP=00FA ") << "'a' read";
  EXPECT_EQ(ctl("step").substr(0, 26), "PC=0082 A=2C X=00 SP=00FF ") << "and back";

  const test::TempFolder dir;
  const std::string file = dir / "trace.txt";
  ctl("trace on " + file);
  board.send("b", now);
  ctl("step 4");
  ctl("trace off");
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(0, 80),
            "      interrupt to $0090           [10]  PC=0090 A=2C X=00 SP=00FA CC=E8 H=0 I=1");
  EXPECT_EQ(lines[3].substr(0, 25), "0094  80        RTI      ");
}

TEST_F(BoardDebugger, ATraceIntoAFifoIsRefusedAtOnceWithOrWithoutAReader) {
  // Taken, a FIFO would hold the board: its open until a reader came, its
  // writes once the reader stopped reading.
  const test::TempFolder dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const bool with_reader : {false, true}) {
    SCOPED_TRACE(with_reader ? "a reader that reads nothing" : "no reader");
    const int reader = with_reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    // An open that blocks is let go by a reader after a while, so that the
    // test fails rather than hangs.
    std::atomic<bool> answered{false};
    std::atomic<bool> rescued{false};
    std::thread rescue([&] {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!answered && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (answered) return;
      rescued = true;
      const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      while (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ::close(fd);
    });
    const ControlReply reply = runBoardCommand(board, "trace on " + fifo, now);
    answered = true;
    rescue.join();
    EXPECT_FALSE(rescued) << "the open waited for a reader";
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.text.find("cannot write " + fifo + ": is a FIFO"), std::string::npos)
        << reply.text;
    EXPECT_FALSE(board.debugger().tracing());
    if (reader >= 0) ::close(reader);
  }
  // A folder and a device likewise; a file beside them is traced into.
  for (const std::string& other : {dir.path(), std::string("/dev/null")}) {
    const ControlReply reply = runBoardCommand(board, "trace on " + other, now);
    EXPECT_FALSE(reply.ok) << other;
    EXPECT_NE(reply.text.find("cannot write " + other + ": is a "), std::string::npos)
        << reply.text;
  }
  EXPECT_EQ(ctl("trace on " + dir / "trace.txt"), "tracing into " + dir / "trace.txt" + "\n");
  ctl("trace off");
}

}  // namespace
}  // namespace eepgm::board
