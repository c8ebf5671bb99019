/*
 * Opens a regular file for appending and writes whole buffers to it, tracking the size as bytes go
 * out. A descriptor of -1 marks the file as closed. A failed write closes it, and a later append
 * then returns "not open" without touching the disk.
 */
#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "chip/regular_file.h"
#include "platform/errors.h"

namespace eepgm {

namespace {

// Makes each missing folder on the way to the file `path`.
void makeFoldersFor(const std::string& path) {
  // The search starts at 1 so that a leading slash is not taken for a folder: "/a/b/log" makes
  // "/a", then "/a/b".
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string folder = path.substr(0, at);
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) throwErrno(errno, folder);
  }
}

}  // namespace

AppendFile::AppendFile(const std::string& path, bool make_folders) : path_(path) {
  if (make_folders) makeFoldersFor(path);
  chip::OpenFailure why;
  fd_ = chip::openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, why);
  if (fd_ < 0) {
    if (why.err != 0) throwErrno(why.err, path);
    throw DosError(dos::kPathFileAccessError, path + ": " + why.reason);
  }
  struct stat st {};
  if (::fstat(fd_, &st) == 0) size_ = static_cast<std::uint64_t>(st.st_size);
}

AppendFile::~AppendFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string AppendFile::append(std::string_view bytes) {
  if (fd_ < 0) return "not open";
  // One write may take only part: with 4 of 10 bytes taken, the next turn sends the other 6.
  while (!bytes.empty()) {
    const ssize_t r = ::write(fd_, bytes.data(), bytes.size());
    if (r > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(r));
      size_ += static_cast<std::uint64_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    // Read before the close, which may change errno.
    const std::string why = r < 0 ? std::strerror(errno) : "nothing written";
    ::close(fd_);
    fd_ = -1;
    return why;
  }
  return {};
}

}  // namespace eepgm
