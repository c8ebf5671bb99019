#include "host/safe_replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "chip/in_place.h"
#include "chip/paths.h"
#include "chip/regular_file.h"
#include "host/file_refusals.h"
#include "platform/errors.h"

namespace eepgm {

std::string readToEnd(int fd, const std::string& path) {
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throwErrno(err, path);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

void writeFileInPlace(const std::string& path, std::string_view contents) {
  chip::OpenFailure why;
  int fd = chip::openRegularFile(path, O_RDWR | O_NOFOLLOW, why);
  if (fd < 0) refuseOpen(why, path, O_RDWR);
  // The old contents, to be put back if the new ones do not fit.
  const std::string old = readToEnd(fd, path);
  if (int err = chip::rewriteInPlace(fd, old, contents); err != 0) {
    ::close(fd);
    throwErrno(err, path);
  }
  if (::close(fd) != 0) throwErrno(errno, path);
}

std::string replaceProblem(const std::string& name) {
  const std::string path = followLinksOrFail(name);
  auto problem = [&](const std::string& what) { return what + ": " + std::strerror(errno); };
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (::access(path.c_str(), W_OK) != 0) return problem(path);
    return "";
  }
  std::string dir = chip::folderOf(path);
  if (::access(dir.c_str(), W_OK) != 0) return problem(dir);
  return "";
}

void replaceFile(const std::string& name, std::string_view contents) {
  const std::string path = followLinksOrFail(name);
  struct stat old {};
  const bool existed = ::stat(path.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode))
    throw DosError(dos::kPathFileAccessError, path + ": not a regular file");
  // A file made read-only stays as it is, also where its folder would let
  // a new one be renamed over it.
  if (existed && ::access(path.c_str(), W_OK) != 0) failOnPath(errno, path);

  const std::string dir = chip::folderOf(path);
  std::string tmp = chip::temporaryPattern(path);
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (existed && (err == EACCES || err == EPERM || err == EROFS)) {
      writeFileInPlace(path, contents);
      return;
    }
    if (err == ENOENT) failOnPath(err, path);
    throwErrno(err, dir);
  }
  // Locked until it has its name, so that a start-up that clears what a
  // killed copy left (chip::removeStaleTemporaries) leaves it alone.
  ::flock(fd, LOCK_EX | LOCK_NB);
  auto drop = [&](int err, const std::string& what) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throwErrno(err, what);
  };
  mode_t mode;
  if (existed) {
    mode = old.st_mode & 07777;
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Renamed over it, the file would change hands.
      ::close(fd);
      ::unlink(tmp.c_str());
      writeFileInPlace(path, contents);
      return;
    }
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) drop(errno, path);
  if (int err = chip::writeAt(fd, contents, 0); err != 0) drop(err, path);
  if (::fsync(fd) != 0) drop(errno, path);
  // Only ever renamed over a regular file: what took the file's place while
  // it was written (a FIFO, a device) stays.
  struct stat now {};
  if (::lstat(path.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw DosError(dos::kPathFileAccessError, path + ": not a regular file");
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) drop(errno, path);
  // Flushed already: a close after the rename has nothing left to report.
  ::close(fd);
  // The rename itself reaches the disk with the folder's entry.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace eepgm
