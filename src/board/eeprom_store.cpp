#include "board/eeprom_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "chip/in_place.h"
#include "chip/memory_map.h"
#include "chip/paths.h"
#include "chip/regular_file.h"

namespace eepgm::board {
namespace {

std::string why(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

// The file's bytes for `image`: its EEPROM cells, $FF elsewhere.
std::string fileOf(std::span<const uint8_t> image) {
  std::string file(image.size(), '\xFF');
  for (std::size_t a = 0; a < image.size(); ++a)
    if (chip::isEeprom(chip::areaOf(static_cast<uint16_t>(a))))
      file[a] = static_cast<char>(image[a]);
  return file;
}

// Up to `max` bytes from the start of the file; false with errno set when
// it cannot be read.
bool readUpTo(int fd, std::size_t max, std::string& out) {
  out.assign(max, '\0');
  std::size_t got = 0;
  while (got < max) {
    ssize_t r = ::pread(fd, out.data() + got, max - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  return true;
}

}  // namespace

void cellsFromFile(std::span<const uint8_t> file, std::span<uint8_t> image) {
  const std::size_t n = std::min(file.size(), image.size());
  for (std::size_t a = 0; a < n; ++a)
    if (chip::isEeprom(chip::areaOf(static_cast<uint16_t>(a)))) image[a] = file[a];
}

EepromFile::Opened EepromFile::open(const std::string& path, std::span<uint8_t> image,
                                    std::string& error) {
  release();
  name_ = path;
  int loop = 0;  // a loop of links: the open below meets it and says so
  path_ = chip::followLinks(path, loop);
  // What a board killed while it made the file left beside it.
  chip::removeStaleTemporaries(path_);
  const Opened opened = take(image, error);
  if (opened != Opened::kHeld) return opened;
  std::string file;
  if (!readUpTo(fd_, image.size(), file)) {
    error = why("cannot read", name_, errno);
    release();
    return Opened::kRefused;
  }
  cellsFromFile({reinterpret_cast<const uint8_t*>(file.data()), file.size()}, image);
  return Opened::kHeld;
}

EepromFile::Opened EepromFile::take(std::span<const uint8_t> image, std::string& error) {
  namespace fs = std::filesystem;
  for (int attempt = 0; attempt < 3; ++attempt) {
    chip::OpenFailure failure;
    read_only_ = false;
    int fd = chip::openRegularFile(path_, O_RDWR, failure);
    if (fd < 0 && (failure.err == EACCES || failure.err == EROFS)) {
      // Read, and refused each write (the user may not write it, or its
      // file system is mounted read-only).
      fd = chip::openRegularFile(path_, O_RDONLY, failure);
      read_only_ = fd >= 0;
    }
    if (fd >= 0) {
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        error = err == EWOULDBLOCK ? name_ + ": in use by another board"
                                   : why("cannot lock", name_, err);
        return err == EWOULDBLOCK ? Opened::kBusy : Opened::kRefused;
      }
      fd_ = fd;
      return Opened::kHeld;
    }
    if (failure.err != ENOENT && failure.err != ENOTDIR) {
      error = "cannot read " + name_ + ": " + failure.reason +
              (failure.err == 0 ? ", not a regular file" : "");
      return Opened::kRefused;
    }
    // No file: it is made whole and locked under a name of its own, then
    // linked to its name, which fails rather than replace a file another
    // board made meanwhile.
    const fs::path target(path_);
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    std::string tmp = chip::temporaryPattern(path_);
    fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
      error = why("cannot make", name_, errno);
      return Opened::kNotMade;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    int err = 0;
    if (::fchmod(fd, 0666 & ~mask) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      err = errno;
    } else {
      err = chip::rewriteInPlace(fd, {}, fileOf(image));
    }
    if (err == 0 && ::link(tmp.c_str(), path_.c_str()) != 0) err = errno;
    ::unlink(tmp.c_str());
    if (err == 0) {
      const std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
      int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
      }
      fd_ = fd;
      return Opened::kHeld;
    }
    ::close(fd);
    if (err != EEXIST) {
      error = why("cannot make", name_, err);
      return Opened::kNotMade;
    }
  }
  error = name_ + ": made and removed again while it was opened";
  return Opened::kNotMade;
}

bool EepromFile::retake(std::span<const uint8_t> image, std::string& error) {
  // A file removed while it is open would take every later byte with it.
  struct stat st {};
  if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || st.st_nlink == 0)) release();
  if (fd_ >= 0) return true;
  if (path_.empty()) {
    error = "no EEPROM file";
    return false;
  }
  return take(image, error) == Opened::kHeld;
}

bool EepromFile::keep(std::span<const uint8_t> image, uint16_t address, std::string& error) {
  if (!retake(image, error)) return false;
  if (read_only_) {
    error = why("cannot write", name_, EACCES);
    return false;
  }
  struct stat st {};
  // A file too short for the cell (made so elsewhere) is made whole first.
  if (::fstat(fd_, &st) != 0 || static_cast<std::size_t>(st.st_size) <= address)
    return save(image, error);
  for (;;) {
    ssize_t w = ::pwrite(fd_, &image[address], 1, address);
    if (w == 1) return true;
    if (w < 0 && errno == EINTR) continue;
    error = why("cannot write", name_, w < 0 ? errno : EIO);
    return false;
  }
}

bool EepromFile::save(std::span<const uint8_t> image, std::string& error) {
  if (!retake(image, error)) return false;
  if (read_only_) {
    error = why("cannot write", name_, EACCES);
    return false;
  }
  struct stat st {};
  std::string old;
  if (::fstat(fd_, &st) != 0 ||
      !readUpTo(fd_, static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)), old)) {
    error = why("cannot read", name_, errno);
    return false;
  }
  if (int err = chip::rewriteInPlace(fd_, old, fileOf(image)); err != 0) {
    error = why("cannot write", name_, err);
    return false;
  }
  return true;
}

bool EepromFile::flush(std::string& error) {
  if (fd_ < 0 || read_only_) return true;
  if (::fdatasync(fd_) == 0) return true;
  error = why("cannot flush", name_, errno);
  return false;
}

void EepromFile::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace eepgm::board
