/*
 * Turns host errno values into DOS error numbers and throws them with the host's message attached.
 */
#include "platform/errors.h"

#include <cerrno>
#include <cstring>

namespace eepgm {

// The base class is initialised first, so the message is built from the reason before it is moved
// into its member.
DosError::DosError(int number, std::string reason)
    : std::runtime_error("DOS error " + std::to_string(number) +
                         (reason.empty() ? "" : ": " + reason)),
      number_(number),
      reason_(std::move(reason)) {}

// Several errno values share one number, so the mapping cannot be reversed; any value not listed
// becomes a device fault.
int dosErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return dos::kFileNotFound;
    case ENOTDIR:
      return dos::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return dos::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos::kDiskFull;
    case EIO:
    case ENXIO:
    case EPIPE:
      return dos::kDeviceIoError;
    case EMFILE:
    case ENFILE:
      return dos::kTooManyFiles;
    case EEXIST:
      return dos::kFileAlreadyExists;
    case ENAMETOOLONG:
    case EINVAL:
      return dos::kBadFileName;
    case EISDIR:
      return dos::kPathFileAccessError;
    case ENOMEM:
      return dos::kOutOfMemory;
    case EBUSY:
    case ENODEV:
      return dos::kDeviceUnavailable;
    case ETIMEDOUT:
      return dos::kDeviceTimeout;
    default:
      return dos::kDeviceFault;
  }
}

// For ENOENT and "a.s19" the number is 53 and the reason starts with "a.s19: ".
void throwErrno(int err, const std::string& what) {
  throw DosError(dosErrorFromErrno(err), what + ": " + std::strerror(err));
}

}  // namespace eepgm
