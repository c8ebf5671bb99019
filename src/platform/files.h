#pragma once
// Files as DOS names them, on the host's file system (file_system.h).
//
// A DOS name maps to a host path: "\" and "/" both separate folders, a drive
// prefix "X:" starts at the folder in $EEPGM_DRIVE_X (at the root when it is
// not set), a name that starts with a separator starts at the root, and every
// other name at the current directory; "~" starts at $HOME.  Each component
// that does not exist as written is looked up without regard to letter case,
// as DOS names are case-blind; when several names match so and none is
// written as given, DosError 75 names them rather than picking one.  Names
// are code page 437 text, as the screen holds them, and become the host's
// UTF-8 here (host_text.h).  The class keeps the table of open files, so
// that closing all of them is one call; every host failure reaches it as a
// DosError.

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_names.h"
#include "platform/file_system.h"

namespace eepgm {

class Files {
 public:
  using Handle = int;
  /// Where a relative name starts: the current directory, or the folder the
  /// program started in (the configuration file's folder).
  enum class From { kCurrent, kStart };

  /// `fs` is the host's file system; `root` the host folder that DOS
  /// absolute names start from ("/" for the real program, a temporary
  /// folder in tests); `cwd` the host folder that is the current directory.
  Files(FileSystem& fs, std::string root, std::string cwd);
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  /// The host path for a DOS name (which need not exist).
  std::string hostPath(std::string_view dos_name, From from = From::kCurrent) const;
  /// The current directory, as a host path.
  const std::string& cwd() const { return cwd_; }
  /// The folder the program started in, as a host path.  It never changes:
  /// the configuration file and relative data folders belong to it, whatever
  /// folder a later "cd" moves the program to.
  const std::string& startDir() const { return start_; }
  /// Changes the current directory; throws DosError 76 when it is no folder.
  void changeDir(std::string_view dos_dir);
  /// Makes the data folder `dos_dir` the current directory.  A relative
  /// folder is taken from the start folder, and an empty one is the start
  /// folder itself, whatever folder a "cd" moved the program to before.
  /// Throws DosError 76 (the directory is left as it was) when it is no
  /// folder.
  void enterDataFolder(std::string_view dos_dir);
  /// `dos_name` as a name that means the same file from any current
  /// directory: a relative name is taken from the start folder, whose path
  /// is written with the separator `dos_name` uses ("\" when it has none).
  std::string fromStart(std::string_view dos_name) const;
  /// True when `dos_name` is a regular file.
  bool isFile(std::string_view dos_name) const;
  /// True when anything is there under `dos_name` (a file, a folder, a
  /// FIFO, a link that leads nowhere).
  bool exists(std::string_view dos_name) const;
  /// True when `dos_name` is a folder.
  bool isFolder(std::string_view dos_name) const;
  /// The folder (a DOS name ending in a separator) that holds the files the
  /// program ships, looked in last for them: the installed data folder, or
  /// "" when there is none.
  void setShippedFolder(std::string dos_folder) { shipped_ = std::move(dos_folder); }
  /// The shipped file `name` (the help file, the test program) in the
  /// shipped folder, when that folder holds it as a regular file; "" when
  /// not.
  std::string shippedFile(std::string_view name) const;

  /// Opens a text file for reading.  Throws DosError 53 (no such file), 76
  /// (no such folder), 70 (no access) and so on, with the name as its
  /// subject, and 75 for a name that is no regular file (a folder, a FIFO,
  /// a device), which is refused at once and never waited on.
  Handle openRead(std::string_view dos_name, From from = From::kCurrent);
  /// Opens a file for appending, created when missing.
  Handle openAppend(std::string_view dos_name, From from = From::kCurrent);
  /// The whole contents of a regular file; nothing when there is no such
  /// file.  Throws DosError for any other failure.
  std::optional<std::string> readAll(std::string_view dos_name, From from = From::kCurrent);
  /// Why `replace` could not write the file, in the host's words ("...:
  /// Permission denied"); empty when it can.
  std::string writeProblem(std::string_view dos_name, From from = From::kCurrent) const;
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
  /// The size of an open file in bytes.
  long long size(Handle h);
  /// Closes one file (and reports a write that did not reach the disk).
  void close(Handle h);
  /// Closes every open file.
  void closeAll();
  std::size_t openCount() const { return open_.size(); }

  /// Replaces a file's contents so that a crash leaves the old file or the
  /// new one, never half of either (FileSystem::replace); a symbolic link
  /// stays a link.  A file the user may not write is not replaced.
  void replace(std::string_view dos_name, std::string_view contents, From from = From::kCurrent);
  /// Removes what `replace` left beside the file when a copy of the program
  /// was killed while it wrote: its temporary files that no running copy
  /// can still be writing.  Returns how many went.
  int removeStaleTemporaries(std::string_view dos_name, From from = From::kCurrent);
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

  /// Called every kWatchBytes of a file read, so that a very large file
  /// still answers signals and ESC: `watch` may throw, and when it returns
  /// true the reading is given up with a FileRefused that names the file.
  void setReadWatch(std::function<bool()> watch) { watch_ = std::move(watch); }

  static constexpr std::size_t kMaxLine = 1 << 20;
  static constexpr std::size_t kWatchBytes = 1 << 20;
  static constexpr std::size_t kMaxOpen = 15;

 private:
  struct Open {
    std::FILE* fp = nullptr;
    std::string path;
  };
  Handle add(std::FILE* fp, const std::string& path);
  Handle open(std::string_view dos_name, From from, FileSystem::Mode mode);
  Open& get(Handle h);
  std::string lookUp(const std::string& dir, std::string_view component) const;
  bool isDir(const std::string& path) const;

  FileSystem& fs_;
  std::string root_;
  std::string cwd_;
  std::string start_;
  std::string shipped_;
  std::map<Handle, Open> open_;
  Handle next_ = 1;
  std::function<bool()> watch_;
  std::size_t unwatched_ = 0;  // bytes read since the watch was last called
  void watch(std::size_t bytes, const std::string& path);
};

}  // namespace eepgm
