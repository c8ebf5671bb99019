#pragma once
// A wire trace for the people debugging a real board: every byte in and out
// of COM1, with its direction and time, and the port's open and close,
// appended to a file ($EEPGM_TRACE).  Nothing of it reaches the screen.
//
// One line per event, the time in seconds from the first open:
//      0.000000 open "COM1: 9600,N,8,1,CS,DS,CD,BIN" 9600,N,8,1 BIN on /dev/ttyUSB0
//     12.345678 > 08 00 3A       bytes written to the chip in one call
//     12.346901 < 3A             bytes read from the line in one call
//     12.400000 ! read: DOS error 57: /dev/ttyUSB0: ...
//     15.000000 close
// waiting() is not traced (the polling loops call it all the time), and
// reads that find nothing are not either.

#include <cstdio>
#include <memory>
#include <string>

#include "platform/errors.h"
#include "platform/platform.h"

namespace eepgm {

class TracingSerial : public Serial {
 public:
  /// Passes everything to `inner` and appends the trace to the file at
  /// `path`.  Throws the DosError of the host's failure, with the path, when
  /// the file cannot be opened for appending.
  TracingSerial(std::unique_ptr<Serial> inner, Clock& clock, const std::string& path);
  /// Closes the port (traced) and the trace file.
  ~TracingSerial() override;
  TracingSerial(const TracingSerial&) = delete;
  TracingSerial& operator=(const TracingSerial&) = delete;

  void open(std::string_view spec) override;
  void close() override;
  bool isOpen() const override { return inner_->isOpen(); }
  std::size_t waiting() override;
  std::string read(std::size_t n) override;
  std::uint64_t reads() const override { return inner_->reads(); }
  void write(std::string_view bytes) override;
  std::string describe() const override { return inner_->describe(); }
  int pollFd() const override { return inner_->pollFd(); }
  std::size_t buffered() override { return inner_->buffered(); }
  void pollResult(short revents) override { inner_->pollResult(revents); }
  double nextEvent() override { return inner_->nextEvent(); }
  std::string boardFault() const override { return inner_->boardFault(); }
  bool pressReset() override { return inner_->pressReset(); }
  Switch bootstrapSwitch() override { return inner_->bootstrapSwitch(); }
  bool hasBoardSwitches() const override { return inner_->hasBoardSwitches(); }
  bool moveBootstrapSwitch() override { return inner_->moveBootstrapSwitch(); }

 private:
  /// Appends one line: the time, then `text`.  Trouble writing the trace
  /// is not the port's failure and is not reported.
  void line(const std::string& text);
  void traceError(const char* call, const DosError& e);
  std::unique_ptr<Serial> inner_;
  Clock& clock_;
  std::FILE* out_ = nullptr;
  double start_ = 0;     // the time 0 of the trace
  bool opened_ = false;  // the first open has been seen
};

}  // namespace eepgm
