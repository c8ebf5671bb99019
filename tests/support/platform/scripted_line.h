#pragma once
// The test set's COM1: a line whose far end is the test, or the built-in
// board (another line) seen through it.  Either way it records what the
// program did on it, and it can fail as a real port does once its adapter
// has been pulled out.
//
// On a line of its own the far end is a few knobs, not a chip: bytes made to
// arrive at once or as the program reads, and a flood that keeps a block of
// bytes waiting read after read.  Passed through, every call goes to the
// other line, and the time spent in it is kept, so that a benchmark can take
// the board's share out of a run.

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/board_controls.h"
#include "platform/serial.h"

namespace eepgm::test {

class ScriptedLine : public Serial {
 public:
  using Wall = std::chrono::steady_clock;

  /// A line whose far end is the test.
  ScriptedLine() = default;
  /// COM1 passed through to `inner`.
  explicit ScriptedLine(Serial& inner) : inner_(&inner) {}

  // The far end of a line of its own.
  /// The chip sends `bytes`: they are waiting at once.
  void arrive(std::string_view bytes) { rx_ += bytes; }
  /// The chip sends `bytes` while the program is busy with a read.  The
  /// texts queued so are let in one a read, each once the read has taken
  /// what it takes, so that they are waiting at the program's next look.
  void arriveOnRead(std::string bytes) { on_read_.push_back(std::move(bytes)); }
  /// Texts queued by arriveOnRead that no read has let in yet.
  std::size_t arrivalsLeft() const { return on_read_.size(); }
  /// A chip that sends without a pause: `block` bytes of `byte` wait at
  /// every look, behind whatever arrived, until `reads` reads have taken
  /// a block each.
  void flood(char byte, std::size_t block, long reads);
  /// The reads the flood is still to fill.
  long floodLeft() const { return flood_reads_; }

  /// The adapter is pulled out once `after_written` bytes have been written
  /// through the line (at once for 0): from then on waiting(), read() and
  /// write() throw PortLost with `reason`, and open() finds no device
  /// (DosError 68 for "COM1", as a real port's open then).
  void pull(std::string reason, std::size_t after_written = 0);
  /// The adapter is plugged in again: the next open finds the device.
  void plugIn() { pulled_ = false; }

  /// The device path the line stands for, which describe() gives when set.
  std::string device;

  // What the program did.
  /// One byte written, with the bytes waiting to be read when it was.
  struct Written {
    char byte;
    std::size_t waiting;
    bool operator==(const Written&) const = default;
  };
  std::vector<Written> written;
  /// The written bytes that are XON or XOFF, in order.
  std::vector<Written> flowControl() const;
  /// Every byte written and every byte read, in order.
  std::string sent, received;
  /// The settings of the last open, and the opens so far.
  chip::LineFormat params;
  int opens = 0;
  /// The time spent inside the other line's calls.
  Wall::duration inside{};

  void open(std::string_view spec) override;
  void close() override;
  bool isOpen() const override;
  std::size_t waiting() override;
  std::string read(std::size_t n) override;
  std::uint64_t reads() const override { return reads_; }
  void write(std::string_view bytes) override;
  std::string describe() const override;

 private:
  /// Runs `f` and adds its time to `inside`.
  template <typename F>
  auto timed(F f) -> decltype(f()) {
    struct Add {
      Wall::duration& sum;
      Wall::time_point t0;
      ~Add() { sum += Wall::now() - t0; }
    } add{inside, Wall::now()};
    return f();
  }
  /// True once the adapter has gone.
  bool gone() const;
  /// Throws PortLost once the adapter has gone.
  void failIfPulled() const;
  /// Throws DosError 52 on a line of its own that is not open.
  void requireOpen() const;
  std::size_t waitingNow();

  Serial* inner_ = nullptr;
  bool open_ = false;
  std::uint64_t reads_ = 0;
  std::string rx_;
  std::deque<std::string> on_read_;
  char flood_byte_ = 0;
  std::size_t flood_block_ = 0;
  long flood_reads_ = 0;
  bool pulled_ = false;
  std::size_t pull_after_ = 0;
  std::string pull_reason_;
};

/// The controls of a board whose Reset is pressed whenever the program
/// asks for it, by the user or by an adapter's modem line, but whose switch
/// the program neither sees nor moves: the built-in board's `inner` Reset,
/// and its time for the test's waiter.
class ResetOnly : public BoardControls {
 public:
  explicit ResetOnly(BoardControls& inner) : inner_(inner) {}
  bool pressReset() override {
    ++presses;
    return inner_.pressReset();
  }
  Switch bootstrapSwitch() override { return Switch::kUnknown; }
  double nextEvent() override { return inner_.nextEvent(); }
  int presses = 0;

 private:
  BoardControls& inner_;
};

}  // namespace eepgm::test
