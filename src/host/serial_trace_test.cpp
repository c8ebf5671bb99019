/*
 * Runs TracingSerial over a scripted serial line and a virtual clock, then reads back what it
 * wrote and compares it with the expected trace. The fixture builds the port and keeps a bare
 * pointer to the line inside, so a test can feed it bytes or break it while calls go through the
 * tracer. Because the clock moves only when a test sets it, the times in the log can be compared
 * as exact text. The later tests swap the log file for bad paths and for FIFOs, to check refusal
 * at construction and a trace that ends while the port keeps working.
 */
#include "host/serial_trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "support/scripted_line.h"
#include "support/test_host.h"

namespace eepgm {
namespace {

using test::ScriptedLine;

// A file that cannot be opened gives no lines at all, so the ASSERT_EQ on the count in each test
// stops it before a missing line is indexed.
std::vector<std::string> linesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

class SerialTraceTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = testing::TempDir() + "/serial_trace_" +
            testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    // Traces are appended, so a log left by an earlier run would add its lines to the counts.
    std::filesystem::remove(path_);
  }
  void TearDown() override { std::filesystem::remove(path_); }

  /// A traced line; `line` points at the scripted line inside it.
  std::unique_ptr<TracingSerial> traced() {
    auto inner = std::make_unique<ScriptedLine>();
    inner->device = "/dev/ttyTEST";
    // Taken before the move, which gives the line to the port: the pointer is good only while that
    // port lives, and the next traced() points it elsewhere.
    line_ = inner.get();
    return std::make_unique<TracingSerial>(std::move(inner), clock_, path_);
  }

  std::string path_;
  test::VirtualClock clock_;  // starts at 1000
  ScriptedLine* line_ = nullptr;
};

// Times count from the first open at 1003.5, not from the making of the port at 1000, and the
// second open does not start them again: 1030 is written as 26.500000.
TEST_F(SerialTraceTest, EveryByteEachWayWithItsTimeFromTheOpen) {
  {
    auto port = traced();
    clock_.set(1003.5);
    port->open("com1: 9600,n,8,1,cs,ds,cd,bin");
    clock_.set(1015.845678);
    // The length is given because the middle byte is zero and would end a plain C string after one
    // byte.
    port->write(std::string_view("\x08\x00\x3A", 3));
    EXPECT_EQ(line_->sent, std::string("\x08\x00\x3A", 3));
    line_->arrive("\x3A\xFF");
    clock_.set(1015.846901);
    EXPECT_EQ(port->waiting(), 2u);  // not traced
    // Two bytes wait and read(1) takes one, so each read that returns something gets a line of its
    // own.
    EXPECT_EQ(port->read(1), "\x3A");
    EXPECT_EQ(port->read(5), "\xFF");
    EXPECT_EQ(port->read(5), "");  // nothing came: not traced
    clock_.set(1020);
    port->close();
    port->close();  // closed already: not traced
    clock_.set(1030);
    port->open("COM1: 1200,,,,CS,DS,CD,BIN");
    clock_.set(1031);
  }  // the destructor closes the port
  const std::vector<std::string> lines = linesOf(path_);
  // One heading and seven events; the heading is checked by its parts, the events as a whole.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0].substr(0, 13), "# COM1 trace,");
  EXPECT_NE(lines[0].find("/dev/ttyTEST"), std::string::npos);
  const std::vector<std::string> expected = {
      "   0.000000 open \"com1: 9600,n,8,1,cs,ds,cd,bin\" 9600,N,8,1 BIN on /dev/ttyTEST",
      "  12.345678 > 08 00 3A",
      "  12.346901 < 3A",
      "  12.346901 < FF",
      "  16.500000 close",
      "  26.500000 open \"COM1: 1200,,,,CS,DS,CD,BIN\" 1200,E,7,1 BIN on /dev/ttyTEST",
      "  27.500000 close",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
}

// The open that fails is traced and thrown on, and the same port can still be opened after it.
// Calls that fail later leave a "!" line with the name of the call.
TEST_F(SerialTraceTest, FailuresAreTracedAndPassedOn) {
  auto port = traced();
  EXPECT_THROW(port->open("COM1: 1200,CS,DS,CD,BIN"), DosError);
  port->open("COM1: 9600,N,8,1");
  line_->pull("/dev/ttyTEST: Input/output error");
  clock_.set(1002);
  // The unary plus turns each lambda into a plain function pointer; three different closure types
  // could not share one braced list.
  for (auto call : {+[](Serial& s) { s.waiting(); }, +[](Serial& s) { s.read(1); },
                    +[](Serial& s) { s.write("A"); }}) {
    try {
      call(*port);
      ADD_FAILURE() << "the failure was swallowed";
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), dos::kDeviceIoError);
    }
  }
  const std::vector<std::string> lines = linesOf(path_);
  // The heading, two opens, one line each for waiting and read, and two for write.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[1].substr(0, 51), "   0.000000 open \"COM1: 1200,CS,DS,CD,BIN\" failed: ");
  EXPECT_NE(lines[1].find("DOS error 64"), std::string::npos) << lines[1];
  // A waiting() that succeeds leaves no line, as the first test shows; only its failure is traced.
  EXPECT_EQ(lines[3], "   2.000000 ! waiting: DOS error 57: /dev/ttyTEST: Input/output error");
  EXPECT_EQ(lines[4], "   2.000000 ! read: DOS error 57: /dev/ttyTEST: Input/output error");
  // The bytes are noted even though the write fails, so its failure follows them on a line of its
  // own.
  EXPECT_EQ(lines[5], "   2.000000 > 41");
  EXPECT_EQ(lines[6], "   2.000000 ! write: DOS error 57: /dev/ttyTEST: Input/output error");
}

TEST_F(SerialTraceTest, RunsAreAppendedToOneFile) {
  // The temporary port dies at the end of the statement, which closes it: each run leaves a
  // heading, an open and a close, six lines for the two.
  traced()->open("COM1: 9600,N,8,1");
  traced()->open("COM1: 4800,N,8,1");
  const std::vector<std::string> lines = linesOf(path_);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_NE(lines[1].find("9600,N,8,1"), std::string::npos);
  EXPECT_EQ(lines[3].substr(0, 13), "# COM1 trace,");
  EXPECT_NE(lines[4].find("4800,N,8,1"), std::string::npos);
}

TEST_F(SerialTraceTest, ATraceFileThatCannotBeOpenedFailsAtOnce) {
  const std::string bad = testing::TempDir() + "/no-such-folder/trace.log";
  try {
    // The constructor itself must throw; no open() is needed to find the bad path.
    TracingSerial port(std::make_unique<ScriptedLine>(), clock_, bad);
    FAIL() << "made a trace in a folder that does not exist";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), dos::kFileNotFound);
    EXPECT_NE(e.reason().find(bad), std::string::npos) << e.reason();
    EXPECT_NE(e.reason().find("No such file"), std::string::npos) << e.reason();
  }
  // Nor anything but a file or a FIFO: a device, a folder.
  for (const std::string& other : {std::string("/dev/null"), testing::TempDir()}) {
    try {
      TracingSerial port(std::make_unique<ScriptedLine>(), clock_, other);
      ADD_FAILURE() << "made a trace in " << other;
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), dos::kPathFileAccessError);
      // rfind with position 0 matches only at the start, so this asks whether the reason begins
      // with that text.
      EXPECT_EQ(e.reason().rfind("trace file " + other + ": is a", 0), 0u) << e.reason();
    }
  }
}

TEST_F(SerialTraceTest, AFifoTakesTheTraceWhenItHasAReaderAndIsRefusedAtOnceWithout) {
  const std::string fifo = testing::TempDir() + "/trace-fifo-" + std::to_string(::getpid());
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  try {
    // Without O_NONBLOCK this open waits for a reader for ever.
    TracingSerial port(std::make_unique<ScriptedLine>(), clock_, fifo);
    ADD_FAILURE() << "a FIFO without a reader was taken";
  } catch (const DosError& e) {
    EXPECT_NE(e.reason().find("a FIFO that nobody reads"), std::string::npos) << e.reason();
  }
  // With O_NONBLOCK a reader opens at once although no writer is there yet.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // The port is never opened, so what the reader finds was written by the constructor. The bytes
  // stay in the FIFO after the port has gone, since the reader still holds it open.
  ASSERT_GE(reader, 0);
  { TracingSerial port(std::make_unique<ScriptedLine>(), clock_, fifo); }
  char buf[256] = {};
  // One byte less than the zeroed buffer, so that buf stays a terminated string.
  ssize_t n = ::read(reader, buf, sizeof buf - 1);
  ::close(reader);
  ::unlink(fifo.c_str());
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf).rfind("# COM1 trace, ", 0), 0u) << buf;
}

// A FIFO in the test's temporary folder, with a reader that takes the
// trace's heading and then stops reading.
class TraceFifo {
 public:
  TraceFifo() : path_(testing::TempDir() + "/trace-fifo-" + std::to_string(::getpid())) {
    ::unlink(path_.c_str());
    if (::mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path_;
    // The reader has to be there before a TracingSerial is made on the path, or the constructor
    // refuses the FIFO.
    reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  }
  ~TraceFifo() {
    closeReader();
    ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  // One read of at most 4096 bytes that does not wait; an empty string means that nothing was
  // there or the read failed.
  std::string take() {
    char buf[4096];
    const ssize_t n = ::read(reader_, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
  void closeReader() {
    if (reader_ >= 0) ::close(reader_);
    // Lets the destructor call this again after a test has closed the reader early.
    reader_ = -1;
  }

 private:
  std::string path_;
  int reader_ = -1;
};

TEST_F(SerialTraceTest, ATraceThatCanNoLongerBeWrittenIsClosedOnceAndThePortGoesOn) {
  struct Case {
    const char* what;
    bool reader_goes;  // else it stays and reads no more
    const char* why;
  };
  for (const Case& c :
       {Case{"the reader goes", true, "its reader went away"},
        Case{"the reader stops reading", false, "its reader took nothing for 0.2 seconds"}}) {
    SCOPED_TRACE(c.what);
    // Declared before the port, so it is destroyed after it and the FIFO outlasts its writer.
    TraceFifo fifo;
    auto inner = std::make_unique<ScriptedLine>();
    ScriptedLine& line = *inner;
    // The last argument is how many seconds a write may wait for a reader that takes nothing; the
    // second case's message names the same 0.2.
    TracingSerial port(std::move(inner), clock_, fifo.path(), 0.2);
    std::vector<std::string> said;
    port.onClosed([&](const std::string& text) { said.push_back(text); });
    port.open("COM1: 9600,N,8,1");
    EXPECT_EQ(fifo.take().rfind("# COM1 trace, ", 0), 0u);
    if (c.reader_goes) fifo.closeReader();
    // More than the FIFO holds, in lines of the trace: the write that finds
    // the reader gone (or stuck) ends the trace, not the program.
    const std::string block(20000, '\x55');
    // A traced byte takes three characters, a blank and two hex digits, so a block makes about
    // 60,000 and eight make 480,000, well past the 65,536 bytes a Linux pipe holds by default.
    for (int i = 0; i < 8; ++i) {
      port.write(block);
      line.arrive("\x3A");
      EXPECT_EQ(port.read(1), "\x3A");
    }
    // All 160,000 bytes reached the line, those written after the trace had ended included.
    EXPECT_EQ(line.sent.size(), 8 * block.size()) << "the port went on";
    EXPECT_FALSE(port.tracing());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], c.why);
    port.close();
    // Closing the port must not report the ended trace a second time.
    EXPECT_EQ(said.size(), 1u);
  }
}

}  // namespace
}  // namespace eepgm
