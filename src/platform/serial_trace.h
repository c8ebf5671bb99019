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
//
// The file may be a FIFO with a reader (a trace watched as it is written).
// A trace that can no longer be written (its reader gone or stuck, the disk
// full) is closed, said once, and the port goes on without it.

#include <functional>
#include <memory>
#include <string>

#include "platform/errors.h"
#include "platform/platform.h"

namespace eepgm {

class TracingSerial : public Serial {
 public:
  /// Passes everything to `inner` and appends the trace to the file at
  /// `path`, a regular file or a FIFO with a reader.  Throws the DosError of
  /// the host's failure, with the path, when the file cannot be opened for
  /// appending, and error 75 for a FIFO that nobody reads or anything else
  /// (a folder, a device).  A FIFO's reader that takes nothing for
  /// `reader_stall` seconds is given up.
  TracingSerial(std::unique_ptr<Serial> inner, Clock& clock, const std::string& path,
                double reader_stall = 3.0);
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
  void programSource(const std::string& path) override { inner_->programSource(path); }
  Switch bootstrapSwitch() override { return inner_->bootstrapSwitch(); }
  bool hasBoardSwitches() const override { return inner_->hasBoardSwitches(); }
  bool moveBootstrapSwitch() override { return inner_->moveBootstrapSwitch(); }

  /// Is told, once, why the trace was closed ("its reader went away");
  /// until set, a line on standard error says so with the path.
  void onClosed(std::function<void(const std::string& why)> report) { report_ = std::move(report); }
  /// Says it on row 25 of `screen`, the menu program's status line, the
  /// cursor left where it was: "Trace closed: " and why, short enough for
  /// the next prompt there to cover it.
  void reportOn(Screen& screen);
  /// False once the trace has been closed for trouble.
  bool tracing() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  /// Appends `text` as it is; on trouble, closes the trace and says so.
  void append(const std::string& text);
  /// Appends one line: the time, then `text`.  Trouble writing the trace
  /// is not the port's failure: the port goes on without it.
  void line(const std::string& text);
  void traceError(const char* call, const DosError& e);
  std::unique_ptr<Serial> inner_;
  Clock& clock_;
  std::string path_;
  double reader_stall_;
  int fd_ = -1;
  std::function<void(const std::string&)> report_;
  double start_ = 0;     // the time 0 of the trace
  bool opened_ = false;  // the first open has been seen
};

}  // namespace eepgm
