#pragma once
// Files as DOS names them, on the host's file system.
//
// A DOS name maps to a host path: "\" and "/" both separate folders, a drive
// prefix "X:" starts at the folder in $EEPGM_DRIVE_X (at the root when it is
// not set), a name that starts with a separator starts at the root, and every
// other name at the current directory.  Each component that does not exist as
// written is looked up without regard to letter case, as DOS names are
// case-blind.  The class keeps the table of open files, so that closing all
// of them is one call, and turns every host failure into a DosError.

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace eepgm {

class Files {
 public:
  using Handle = int;

  /// `root` is the host folder that DOS absolute names start from ("/" for
  /// the real program, a temporary folder in tests); `cwd` the host folder
  /// that is the current directory.
  Files(std::string root, std::string cwd);
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  /// The host path for a DOS name (which need not exist).
  std::string hostPath(std::string_view dos_name) const;
  /// The current directory, as a host path.
  const std::string& cwd() const { return cwd_; }
  /// The folder the program started in, as a host path.  It never changes:
  /// the configuration file and relative data folders belong to it, whatever
  /// folder a later "cd" moves the program to.
  const std::string& startDir() const { return start_; }
  /// Changes the current directory; throws DosError 76 when it is no folder.
  void changeDir(std::string_view dos_dir);

  /// Opens a text file for reading.  Throws DosError 53 (no such file), 76
  /// (no such folder), 70 (no access) and so on.
  Handle openRead(std::string_view dos_name);
  /// Opens a file for writing, emptied first or created.
  Handle openWrite(std::string_view dos_name);
  /// Opens a file for appending, created when missing.
  Handle openAppend(std::string_view dos_name);
  /// True when the next read would find nothing.
  bool eof(Handle h);
  /// Reads one line without its line end (CR LF, LF or CR).  Throws DosError
  /// 62 past the end.  A line longer than kMaxLine is cut there; the rest of
  /// it is skipped.
  std::string readLine(Handle h);
  /// Reads on in the current line: appends up to `max` of its characters
  /// to `part` and returns true when the line end (or the file's end) was
  /// reached, false when more of the line is left.  A long line is thus
  /// read in pieces, so that a reader can look at keys between them.
  bool readLinePart(Handle h, std::string& part, std::size_t max);
  /// The size of an open file in bytes, and how far it has been read.
  long long size(Handle h);
  long long position(Handle h);
  void write(Handle h, std::string_view text);
  /// Closes one file (and reports a write that did not reach the disk).
  void close(Handle h);
  /// Closes every open file.
  void closeAll();
  std::size_t openCount() const { return open_.size(); }

  /// Replaces a file's contents so that a crash leaves the old file or the
  /// new one, never half of either: a temporary file beside it, flushed to
  /// the disk, then renamed over it.  The old file stays whole on failure.
  void replace(std::string_view dos_name, std::string_view contents);
  /// Removes a file; DosError 53 when there is none.
  void remove(std::string_view dos_name);

  struct Entry {
    std::string name;
    bool is_dir = false;
    long long size = 0;
    long long mtime = 0;
  };
  /// The entries of a folder that match a DOS pattern ("\WORK\*.asm",
  /// "pr?g.s19"), without regard to case, sorted by name.  Throws DosError 76
  /// when the folder does not exist.
  std::vector<Entry> list(std::string_view dos_pattern) const;

  static constexpr std::size_t kMaxLine = 1 << 20;
  static constexpr std::size_t kMaxOpen = 15;

 private:
  struct Open {
    std::FILE* fp = nullptr;
    std::string path;
  };
  Handle add(std::FILE* fp, const std::string& path);
  Open& get(Handle h);

  std::string root_;
  std::string cwd_;
  std::string start_;
  std::map<Handle, Open> open_;
  Handle next_ = 1;
};

/// Splits a DOS name at its last separator: the folder part (with its
/// separator) and the file part.
std::pair<std::string, std::string> splitDosName(std::string_view dos_name);

/// True when `name` matches the DOS wildcard `pattern` (* and ?), without
/// regard to case.
bool wildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace eepgm
