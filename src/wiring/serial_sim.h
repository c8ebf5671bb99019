#pragma once
// COM1 wired to the built-in simulated board, and the board's controls: its
// Reset, its switch and its fault report are calls into the board, and its
// time is the line's.

#include "board/board.h"
#include "platform/board_controls.h"
#include "platform/platform.h"
#include "platform/serial.h"

namespace eepgm {

class SimSerial : public Serial {
 public:
  SimSerial(board::Board& board, Clock& clock) : board_(board), clock_(clock) {}
  void open(std::string_view spec) override;
  void close() override;
  bool isOpen() const override { return open_; }
  std::size_t waiting() override;
  std::string read(std::size_t n) override;
  std::uint64_t reads() const override { return reads_; }
  void write(std::string_view bytes) override;
  std::string describe() const override { return "simulated board"; }
  /// When the board next has something for the open port, or infinity
  /// while it is closed.
  double nextEvent();

 private:
  void requireOpen() const;
  board::Board& board_;
  Clock& clock_;
  bool open_ = false;
  // Counts calls of read, even those that return nothing; opening and closing leave it alone.
  std::uint64_t reads_ = 0;
};

/// The built-in board's controls, beside its port `port`.
class SimControls : public BoardControls {
 public:
  SimControls(board::Board& board, SimSerial& port, Clock& clock)
      : board_(board), port_(port), clock_(clock) {}
  bool pressReset() override {
    board_.reset(clock_.now());
    return true;
  }
  Switch bootstrapSwitch() override {
    return board_.config().bootstrap ? Switch::kBootstrap : Switch::kUser;
  }
  bool movesSwitch() const override { return true; }
  Switch moveBootstrapSwitch() override;
  std::string fault() override { return board_.keepFault(); }
  double nextEvent() override { return port_.nextEvent(); }
  void programSource(const std::string& path) override;

 private:
  board::Board& board_;
  SimSerial& port_;
  Clock& clock_;
};

}  // namespace eepgm
