#include "chip/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace eepgm::chip {

const char* kindOfFile(unsigned mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

int openRegularFile(const std::string& path, int flags, OpenFailure& why, int mode,
                    bool fifo_with_reader) {
  // A folder opened for writing fails with EISDIR, for reading it opens:
  // either way it is named as what it is.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    why = {0, "is a folder"};
    return -1;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // ENXIO: a FIFO opened for writing that nobody reads.
    if (errno == ENXIO) {
      why = {0, "is a FIFO that nobody reads"};
    } else {
      why = {errno, std::strerror(errno)};
    }
    return -1;
  }
  if (::fstat(fd, &st) != 0) {
    why = {errno, std::strerror(errno)};
    ::close(fd);
    return -1;
  }
  // Opened for writing without blocking, a FIFO is there only with a
  // reader (ENXIO above otherwise).
  if (fifo_with_reader && S_ISFIFO(st.st_mode) && (flags & O_ACCMODE) == O_WRONLY) return fd;
  if (!S_ISREG(st.st_mode)) {
    why = {0, std::string("is ") + kindOfFile(st.st_mode)};
    ::close(fd);
    return -1;
  }
  // A regular file never blocks; the flag is cleared all the same, so that
  // the caller's reads and writes behave as on any file.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace eepgm::chip
