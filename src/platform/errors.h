#pragma once
// Failures of platform operations, numbered as the DOS machine numbers them.
//
// A platform operation that fails throws DosError.  The number is what the
// error handler keys on; the reason keeps the host's own words (the path and
// the system's message) so that a report can tell the user what really went
// wrong.

#include <stdexcept>
#include <string>

namespace eepgm {

namespace dos {
constexpr int kIllegalFunctionCall = 5;
constexpr int kOverflow = 6;
constexpr int kOutOfMemory = 7;
constexpr int kDeviceTimeout = 24;
constexpr int kDeviceFault = 25;
constexpr int kBadFileNameOrNumber = 52;
constexpr int kFileNotFound = 53;
constexpr int kBadFileMode = 54;
constexpr int kFileAlreadyOpen = 55;
constexpr int kDeviceIoError = 57;
constexpr int kFileAlreadyExists = 58;
constexpr int kDiskFull = 61;
constexpr int kInputPastEnd = 62;
constexpr int kBadFileName = 64;
constexpr int kTooManyFiles = 67;
constexpr int kDeviceUnavailable = 68;
constexpr int kBufferOverflow = 69;
constexpr int kPermissionDenied = 70;
constexpr int kDiskNotReady = 71;
constexpr int kDiskMediaError = 72;
constexpr int kPathFileAccessError = 75;
constexpr int kPathNotFound = 76;
}  // namespace dos

/// A failed platform operation: the DOS error number and the host's reason.
class DosError : public std::runtime_error {
 public:
  explicit DosError(int number, std::string reason = {});
  int number() const { return number_; }
  /// The host's words for the failure ("/dev/ttyUSB0: Device or resource
  /// busy"); empty when there is nothing more to say than the number.
  const std::string& reason() const { return reason_; }
  /// The file, folder or port as the program named it when an open failed
  /// ("KXTEST.s19", "COM1"); empty for a failure that is no open.  A failed
  /// open is a mistake the user can mend: the report names it and the
  /// program goes on.
  const std::string& subject() const { return subject_; }
  void setSubject(std::string subject) { subject_ = std::move(subject); }

 private:
  int number_;
  std::string reason_;
  std::string subject_;
};

/// A name refused before anything was done with it: error 75 for a name
/// that is no regular file (a FIFO, a device, a socket) or that several
/// names match without regard to case, 76 for a data folder that is not
/// there.  The user can mend it, so the program reports it and goes on.
class FileRefused : public DosError {
 public:
  explicit FileRefused(std::string reason, int number = dos::kPathFileAccessError)
      : DosError(number, std::move(reason)) {}
};

/// The reading of a very large file given up by the user's ESC.
class ReadGivenUp : public FileRefused {
 public:
  using FileRefused::FileRefused;
};

/// The DOS error number for a host errno value.
int dosErrorFromErrno(int err);

/// Throws the DosError for errno value `err`, with "what: strerror" as reason.
[[noreturn]] void throwErrno(int err, const std::string& what);

}  // namespace eepgm
