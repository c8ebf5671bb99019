#pragma once
// The host's file system as the DOS files (files.h) use it: host paths in,
// the host's answers out, every failure a DosError that names the path.
// Exists so that the machine's side names no host call; the real side is
// host/file_system_posix.h, which the tests use too, in a temporary folder.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace eepgm {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  enum class Kind { kFile, kFolder, kOther };
  struct Info {
    Kind kind = Kind::kOther;
    long long size = 0;
    long long mtime = 0;
  };
  /// What is at `path`, a link followed to its end (`follow`) or taken as
  /// itself; nothing when nothing is there (or the link leads nowhere).
  virtual std::optional<Info> info(const std::string& path, bool follow = true) const = 0;
  /// The names in the folder `dir` ("." and ".." left out), in the order
  /// the host gives them; nothing when it cannot be read.
  virtual std::optional<std::vector<std::string>> names(const std::string& dir) const = 0;
  /// `path` with its links and "." and ".." resolved; `path` itself when
  /// that cannot be done.
  virtual std::string realPath(const std::string& path) const = 0;

  enum class Mode { kRead, kAppend };
  /// Opens a regular file without ever waiting on it; a folder, a FIFO or
  /// a device is refused (DosError 75).  The stream is the caller's to
  /// close.
  virtual std::FILE* open(const std::string& path, Mode mode) = 0;
  /// The whole contents of a regular file; nothing when there is none.
  virtual std::optional<std::string> readAll(const std::string& path) = 0;
  /// The size of the file open on `fp`.
  virtual long long size(std::FILE* fp, const std::string& path) = 0;

  /// Why `replace` could not write `path`, in the host's words; empty when
  /// it can.
  virtual std::string writeProblem(const std::string& path) const = 0;
  /// Replaces the file's contents so that a failure or a crash leaves the
  /// old file or the new one whole (host/safe_replace.h says how).
  virtual void replace(const std::string& path, std::string_view contents) = 0;
  /// Removes what a killed `replace` of `path` left beside it; returns how
  /// many files went.
  virtual int removeStaleTemporaries(const std::string& path) = 0;
  /// Removes a file.
  virtual void remove(const std::string& path) = 0;
};

}  // namespace eepgm
