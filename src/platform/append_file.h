#pragma once
// A file that bytes are appended to as they come (the terminal's log and
// its times), opened as every file here is (chip/regular_file.h): never
// blocking, refusing what is no regular file.

#include <cstdint>
#include <string>
#include <string_view>

namespace eepgm {

class AppendFile {
 public:
  /// Opens the host file `path` for appending, created when missing; with
  /// `make_folders`, the folders that lead to it too.  Throws the DosError
  /// of the host's failure with the path, and error 75 for something that
  /// is no regular file (a folder, a FIFO, a device).
  explicit AppendFile(const std::string& path, bool make_folders = false);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  /// Appends all of `bytes` at once: "" when they went, else why not (the
  /// disk full), and the file is closed.
  std::string append(std::string_view bytes);
  bool isOpen() const { return fd_ >= 0; }
  /// The file's size: what it held at the open and what has been appended.
  std::uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace eepgm
