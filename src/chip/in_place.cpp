#include "chip/in_place.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace eepgm::chip {
namespace {

// 0, or the errno of the failed write.
int writeAt(int fd, std::string_view bytes, off_t at) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int rewriteInPlace(int fd, std::string_view old, std::string_view contents) {
  const auto old_size = static_cast<off_t>(old.size());
  // The new tail first: what the disk cannot take is found before any old
  // byte changes.
  if (contents.size() > old.size()) {
    if (int err = writeAt(fd, contents.substr(old.size()), old_size); err != 0) {
      (void)::ftruncate(fd, old_size);
      return err;
    }
  }
  const std::size_t common = std::min(old.size(), contents.size());
  if (int err = writeAt(fd, contents.substr(0, common), 0); err != 0) {
    // Blocks that held bytes already take them back.
    (void)writeAt(fd, old.substr(0, common), 0);
    (void)::ftruncate(fd, old_size);
    return err;
  }
  if (contents.size() < old.size() && ::ftruncate(fd, static_cast<off_t>(contents.size())) != 0)
    return errno;
  if (::fsync(fd) != 0) return errno;
  return 0;
}

}  // namespace eepgm::chip
