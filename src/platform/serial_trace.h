#pragma once
// A wire trace for the people debugging a real board: every byte in and out
// of COM1, with its direction and time, and the port's open and close,
// appended to a file ($EEPGM_TRACE).  Nothing of it reaches the screen.

#include <cstdio>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace eepgm {

class TracingSerial : public Serial {
 public:
  TracingSerial(std::unique_ptr<Serial> inner, Clock& clock, const std::string& path);
  ~TracingSerial() override;
  void open(std::string_view spec) override;
  void close() override;
  bool isOpen() const override { return inner_->isOpen(); }
  std::size_t waiting() override;
  std::string read(std::size_t n) override;
  void write(std::string_view bytes) override;
  std::string describe() const override { return inner_->describe(); }
  int pollFd() const override { return inner_->pollFd(); }
  double nextEvent() override { return inner_->nextEvent(); }

 private:
  std::unique_ptr<Serial> inner_;
  Clock& clock_;
  std::FILE* out_ = nullptr;
};

}  // namespace eepgm
