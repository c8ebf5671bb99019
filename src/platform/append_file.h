#pragma once
// Files that bytes are appended to as they come (the terminal's log and
// its times).  Exists so that what is kept of a session goes through the
// machine's files, as everything else does.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace eepgm {

class AppendFile {
 public:
  virtual ~AppendFile() = default;
  /// Appends all of `bytes` at once: "" when they went, else why not (the
  /// disk full), and the file is closed.
  virtual std::string append(std::string_view bytes) = 0;
  /// The file's size: what it held at the open and what has been appended.
  virtual std::uint64_t size() const = 0;
};

class AppendFiles {
 public:
  virtual ~AppendFiles() = default;
  /// Opens the host file `path` for appending, created when missing; with
  /// `make_folders`, the folders that lead to it too.  Never blocks.
  /// Throws the DosError of the host's failure with the path, and error 75
  /// for something that is no regular file (a folder, a FIFO, a device).
  virtual std::unique_ptr<AppendFile> openAppend(const std::string& path,
                                                 bool make_folders = false) = 0;
};

}  // namespace eepgm
