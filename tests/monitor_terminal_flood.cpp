// The terminal under a flood: keys are read while the line is drained, so
// each goes to the chip (F10 leaves) before the flood is over.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/terminal.h"
#include "platform/keys.h"
#include "support/scenario.h"

namespace eepgm::test {
namespace {

// A chip that sends without a pause: 256 bytes wait at every look (more
// than the terminal lets wait before it sends XOFF), for `reads_left`
// reads.
class FloodLine : public Serial {
 public:
  void open(std::string_view) override { open_ = true; }
  void close() override { open_ = false; }
  bool isOpen() const override { return open_; }
  std::size_t waiting() override { return reads_left > 0 ? 256 : 0; }
  std::string read(std::size_t n) override {
    ++reads_;
    if (reads_left == 0) return {};
    --reads_left;
    return std::string(std::min<std::size_t>(n, 256), 'A');
  }
  std::uint64_t reads() const override { return reads_; }
  void write(std::string_view bytes) override {
    for (char c : bytes) {
      if (c == 17 || c == 19)
        flow += c;
      else
        sent.push_back({c, reads_left});
    }
  }
  std::string describe() const override { return "flood line"; }

  struct Sent {
    char byte;
    long reads_left;  // how much of the flood was still to come
  };
  long reads_left = 1'000'000;
  std::vector<Sent> sent;  // every byte but XON and XOFF
  std::string flow;        // XON and XOFF, in order

 private:
  bool open_ = false;
  std::uint64_t reads_ = 0;
};

TEST(TerminalFlood, KeysGoToTheChipAndF10LeavesWhileTheFloodGoesOn) {
  TestMachine m;
  FloodLine line;
  TestWaiter waiter{m.script, m.clock, line};
  Platform pf{m.screen, m.display, m.keyboard, m.clock, waiter, *m.files, *m.commands, line};
  m.script.when(9, "Enter new parameters, <Return> for no change, or Q to quit: ");
  m.script.key("\r");
  m.script.when(25, "F10 = exit");
  m.script.key("x");
  m.script.key(std::string(1, key::kEsc));
  m.script.key(key::extended(key::kF10));
  RunResult r = runRoutine(
      m, pf, [](Platform& p, State& st) { terminal(consoleOf(p), p.serial, p.files, st); });
  ASSERT_TRUE(r.ended) << r.why;
  ASSERT_EQ(line.sent.size(), 2u);
  EXPECT_EQ(line.sent[0].byte, 'x');
  EXPECT_EQ(line.sent[1].byte, '\x1b');
  for (const FloodLine::Sent& s : line.sent) EXPECT_GT(s.reads_left, 0) << s.byte;
  EXPECT_GT(line.reads_left, 0) << "F10 waited for the end of the flood";
  ASSERT_FALSE(line.flow.empty()) << "the flood was never held back";
  EXPECT_EQ(line.flow.back(), '\x11') << "F10 left the chip held back by XOFF";
}

}  // namespace
}  // namespace eepgm::test
