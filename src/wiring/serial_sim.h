#pragma once
// COM1 wired to the built-in simulated board.

#include "board/board.h"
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
  double nextEvent() override;
  std::string boardFault() const override { return board_.keepFault(); }
  bool pressReset() override {
    board_.reset(clock_.now());
    return true;
  }
  Switch bootstrapSwitch() override {
    return board_.config().bootstrap ? Switch::kBootstrap : Switch::kUser;
  }
  bool hasBoardSwitches() const override { return true; }
  bool moveBootstrapSwitch() override;
  void programSource(const std::string& path) override;

 private:
  void requireOpen() const;
  board::Board& board_;
  Clock& clock_;
  bool open_ = false;
  std::uint64_t reads_ = 0;
};

}  // namespace eepgm
