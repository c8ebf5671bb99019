/*
 * Opens a file for appending, first making its folders if asked, and returns an object that owns
 * the descriptor and keeps a byte count. A failed open throws; a failed write returns its reason
 * as text and closes the file for good.
 */
#include "host/append_file_posix.h"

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
  // The search starts at 1 to skip a leading slash: "/a/b/c.txt" makes "/a", then "/a/b".
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string folder = path.substr(0, at);
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) throwErrno(errno, folder);
  }
}

class PosixAppendFile : public AppendFile {
 public:
  PosixAppendFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~PosixAppendFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixAppendFile(const PosixAppendFile&) = delete;
  PosixAppendFile& operator=(const PosixAppendFile&) = delete;

  std::string append(std::string_view bytes) override {
    if (fd_ < 0) return "not open";
    while (!bytes.empty()) {
      const ssize_t r = ::write(fd_, bytes.data(), bytes.size());
      if (r > 0) {
        // A write may take only part of the bytes; size_ counts that part even if the next write
        // fails.
        bytes.remove_prefix(static_cast<std::size_t>(r));
        size_ += static_cast<std::uint64_t>(r);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      // The reason is taken before close(), which may change errno.
      const std::string why = r < 0 ? std::strerror(errno) : "nothing written";
      ::close(fd_);
      // Later appends now return "not open", and the destructor cannot close a reused descriptor
      // number.
      fd_ = -1;
      return why;
    }
    return {};
  }
  std::uint64_t size() const override { return size_; }

 private:
  int fd_;
  std::uint64_t size_;
};

}  // namespace

std::unique_ptr<AppendFile> PosixAppendFiles::openAppend(const std::string& path,
                                                         bool make_folders) {
  if (make_folders) makeFoldersFor(path);
  chip::OpenFailure why;
  const int fd = chip::openRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, why);
  if (fd < 0) {
    if (why.err != 0) throwErrno(why.err, path);
    throw DosError(dos::kPathFileAccessError, path + ": " + why.reason);
  }
  struct stat st {};
  // Counting starts from what the file already holds, or from 0 if fstat fails.
  const std::uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return std::make_unique<PosixAppendFile>(fd, size);
}

}  // namespace eepgm
