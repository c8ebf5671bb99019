/*
 * Keeps the EEPROM cells in a file where a byte's offset is its address. loadEeprom() reads it
 * into an image, saveEeprom() replaces it whole through a temporary file, and EepromKeeper writes
 * single bytes through a descriptor that stays open between calls. All three touch or take only
 * the EEPROM areas of the image when they copy it, and report failures as text in `error`.
 */
#include "board/eeprom_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "chip/memory_map.h"

namespace eepgm::board {
namespace {

// Reads errno, so call it before close() or unlink(), which may overwrite it.
std::string why(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

bool writeAll(int fd, const uint8_t* p, std::size_t n) {
  while (n > 0) {
    // A write may take fewer bytes than asked; the loop goes on from where it stopped.
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

bool loadEeprom(const std::string& path, std::span<uint8_t> image, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file counts as success and leaves the image as it was.
    if (errno == ENOENT) return true;
    error = why("cannot open", path);
    return false;
  }
  // Read into a buffer of its own, so a read that fails halfway leaves the image untouched.
  std::vector<uint8_t> file(image.size());
  std::size_t got = 0;
  while (got < file.size()) {
    ssize_t r = ::read(fd, file.data() + got, file.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error = why("cannot read", path);
      ::close(fd);
      return false;
    }
    // A short file is accepted: cells past its end keep what the image held.
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  for (std::size_t a = 0; a < got; ++a)
    if (chip::isEeprom(chip::areaOf(static_cast<uint16_t>(a)))) image[a] = file[a];
  return true;
}

bool saveEeprom(const std::string& path, std::span<const uint8_t> image, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A symbolic link stays one: the file it names gets the new contents.
  fs::path target(path);
  // The limit on hops ends a loop of links. A relative link is resolved from the folder that holds
  // it.
  for (int hops = 0; hops < 40 && fs::is_symlink(target, ec); ++hops) {
    fs::path next = fs::read_symlink(target, ec);
    if (ec) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);

  // Addresses outside the EEPROM are written as $FF, whatever the image holds there.
  std::vector<uint8_t> file(image.size(), 0xFF);
  for (std::size_t a = 0; a < image.size(); ++a)
    if (chip::isEeprom(chip::areaOf(static_cast<uint16_t>(a)))) file[a] = image[a];

  // Made exclusively under a name no one can guess, beside the target, with
  // the old file's mode.
  const std::string final_path = target.string();
  // It has to be in the target's folder, since rename() cannot move a file across file systems.
  std::string tmp = (target.has_parent_path() ? target.parent_path() / "" : fs::path()).string() +
                    "." + target.filename().string() + ".XXXXXX";
  // Fills the X's in tmp with the name used, which the rename and the clean-up need. The file
  // starts out private to its owner, hence the fchmod below.
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = why("cannot create a file beside", final_path);
    return false;
  }
  struct stat old;
  mode_t mode = 0644;
  if (::stat(final_path.c_str(), &old) == 0) mode = old.st_mode & 07777;
  ::fchmod(fd, mode);
  // The data is flushed before the rename, so that after a crash the final name does not stand for
  // contents still unwritten.
  if (!writeAll(fd, file.data(), file.size()) || ::fsync(fd) != 0) {
    error = why("cannot write", final_path);
    ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  }
  ::close(fd);
  if (::rename(tmp.c_str(), final_path.c_str()) != 0) {
    error = why("cannot rename to", final_path);
    ::unlink(tmp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder's entry.
  std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
  // A folder that cannot be opened or flushed does not fail the save, as the new file is already
  // in place.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

// Stores one changed cell. `path` counts only while no file is open, so close() must come before a
// change to another file. `address` must lie within the image.
bool EepromKeeper::keep(const std::string& path, std::span<const uint8_t> image,
                        uint16_t address, std::string& error) {
  // A file removed while it is open would take every later byte with it.
  struct stat st {};
  if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || st.st_nlink == 0)) close();
  if (fd_ < 0) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      error = why("cannot open", path);
      return false;
    }
    // A new or short file is filled from the whole image first; one that is long enough keeps its
    // contents apart from the byte written below.
    if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < image.size()) {
      std::vector<uint8_t> file(image.size(), 0xFF);
      for (std::size_t a = 0; a < image.size(); ++a)
        if (chip::isEeprom(chip::areaOf(static_cast<uint16_t>(a)))) file[a] = image[a];
      if (!writeAll(fd, file.data(), file.size()) || ::fsync(fd) != 0) {
        error = why("cannot write", path);
        ::close(fd);
        return false;
      }
    }
    fd_ = fd;
  }
  for (;;) {
    ssize_t w = ::pwrite(fd_, &image[address], 1, address);
    if (w == 1) return true;
    if (w < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so one is supplied for the message.
    if (w >= 0) errno = EIO;
    error = why("cannot write", path);
    // Drops the descriptor after the message is made, so the next call opens the file afresh.
    close();
    return false;
  }
}

// Flushes the bytes that keep() wrote without a sync of their own. The descriptor is given up even
// if the flush fails, and closing again returns true.
bool EepromKeeper::close(std::string* error) {
  if (fd_ < 0) return true;
  bool ok = ::fdatasync(fd_) == 0;
  if (!ok && error != nullptr) *error = std::string("cannot flush the EEPROM file: ") + std::strerror(errno);
  ::close(fd_);
  fd_ = -1;
  return ok;
}

}  // namespace eepgm::board
