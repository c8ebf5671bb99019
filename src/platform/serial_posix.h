#pragma once
// COM1 on a real serial device (or a pty), through termios.

#include <string>

#include "platform/serial.h"

namespace eepgm {

class PosixSerial : public Serial {
 public:
  /// `device` is a host path such as /dev/ttyUSB0; nothing is opened yet.
  explicit PosixSerial(std::string device);
  ~PosixSerial() override;
  void open(std::string_view spec) override;
  void close() override;
  bool isOpen() const override;
  std::size_t waiting() override;
  std::string read(std::size_t n) override;
  void write(std::string_view bytes) override;
  std::string describe() const override { return device_; }
  int pollFd() const override;

 private:
  struct State;
  std::string device_;
  State* state_ = nullptr;
};

}  // namespace eepgm
