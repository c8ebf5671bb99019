#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "chip/in_place.h"
#include "chip/paths.h"
#include "chip/regular_file.h"
#include "chip/text.h"
#include "platform/errors.h"
#include "platform/host_text.h"

namespace eepgm {

namespace {

bool isSep(char c) { return c == '\\' || c == '/'; }

bool hostExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool isDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// The component as written when it exists; else the one entry of the folder
// that matches it without regard to case; else as written.  Several such
// entries and none written so is a choice the user must make: picking one
// would open a file the user did not name.
std::string lookUp(const std::string& dir, std::string_view component) {
  std::string direct = join(dir, component);
  if (component == "." || component == ".." || hostExists(direct)) return direct;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return direct;
  std::vector<std::string> matches;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (equalsNoCase(n, component)) matches.emplace_back(n);
  }
  ::closedir(d);
  if (matches.empty()) return direct;
  if (matches.size() > 1) {
    std::sort(matches.begin(), matches.end());
    std::string names;
    for (const auto& m : matches) names += (names.empty() ? "" : ", ") + m;
    throw FileRefused(direct + ": more than one name matches (" + names +
                      "); type the name with its letters as they are written");
  }
  return join(dir, matches.front());
}

[[noreturn]] void fail(int err, const std::string& path) {
  // A missing folder on the way to the file is "path not found", as DOS
  // says; the report names the first folder that is not there.
  if (err == ENOENT) {
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !isDir(path.substr(0, slash))) {
      std::string missing = path.substr(0, slash);
      for (;;) {
        auto up = missing.find_last_of('/');
        if (up == std::string::npos || up == 0 || hostExists(missing.substr(0, up))) break;
        missing.erase(up);
      }
      if (hostExists(missing)) throwErrno(ENOTDIR, missing);
      throw DosError(dos::kPathNotFound, missing + ": " + std::strerror(ENOENT));
    }
  }
  throwErrno(err, path);
}

// The file a chain of symbolic links ends at; a loop of links is ELOOP.
std::string followLinks(const std::string& path) {
  int err = 0;
  std::string end = chip::followLinks(path, err);
  if (err != 0) throwErrno(err, end);
  return end;
}

bool writeAll(int fd, std::string_view contents, off_t at) {
  std::size_t done = 0;
  while (done < contents.size()) {
    ssize_t n =
        ::pwrite(fd, contents.data() + done, contents.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A failed chip::openRegularFile as the DosError the program reports.
[[noreturn]] void refuseOpen(const chip::OpenFailure& why, const std::string& path, int flags) {
  if (why.err != 0) fail(why.err, path);
  if (why.reason == "is a folder")
    throw DosError(dos::kPathFileAccessError, path + ": is a folder");
  const char* verb = flags & (O_WRONLY | O_RDWR) ? "written" : "read";
  throw FileRefused(path + ": " + why.reason + ", not a file that can be " + verb);
}

// All that is left to read of the open file `fd`; on a failure `fd` is
// closed and the failure thrown.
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

}  // namespace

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

std::pair<std::string, std::string> splitDosName(std::string_view dos_name) {
  std::size_t p = dos_name.find_last_of("\\/");
  if (p == std::string_view::npos) {
    // "A:name": the drive is the folder part.
    if (dos_name.size() >= 2 && dos_name[1] == ':')
      return {std::string(dos_name.substr(0, 2)), std::string(dos_name.substr(2))};
    return {"", std::string(dos_name)};
  }
  return {std::string(dos_name.substr(0, p + 1)), std::string(dos_name.substr(p + 1))};
}

std::string inFolder(std::string_view folder, std::string_view name) {
  std::string s(folder);
  if (!s.empty() && !isSep(s.back()) && !(s.size() == 2 && s[1] == ':'))
    s += s.find('\\') == std::string::npos && s.find('/') != std::string::npos ? '/' : '\\';
  return s + std::string(name);
}

bool wildcardMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || std::tolower(static_cast<unsigned char>(pattern[p])) ==
                                  std::tolower(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Files::Files(std::string root, std::string cwd)
    : root_(std::move(root)), cwd_(std::move(cwd)), start_(cwd_) {}

Files::~Files() {
  for (auto& [h, o] : open_) std::fclose(o.fp);
}

std::string Files::hostPath(std::string_view name, From from) const {
  std::string base = from == From::kStart ? start_ : cwd_;
  bool drive_given = false;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    std::string var = "EEPGM_DRIVE_";
    var += upper(name.substr(0, 1));
    const char* drive = std::getenv(var.c_str());
    base = drive && *drive ? drive : root_;
    drive_given = true;
    name.remove_prefix(2);
  }
  // An absolute name starts at the root of its drive; "~" at the home folder.
  if (!drive_given && !name.empty() && isSep(name[0])) base = root_;
  if (!drive_given && !name.empty() && name[0] == '~' && (name.size() == 1 || isSep(name[1]))) {
    const char* home = std::getenv("HOME");
    if (home && *home) {
      base = home;
      name.remove_prefix(1);
    }
  }
  std::string path = base;
  std::size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && isSep(name[i])) ++i;
    std::size_t j = i;
    while (j < name.size() && !isSep(name[j])) ++j;
    if (j > i) path = lookUp(path, hostFromDos(name.substr(i, j - i)));
    i = j;
  }
  if (!name.empty() && isSep(name.back()) && path.back() != '/') path += '/';
  return path;
}

void Files::changeDir(std::string_view dos_dir) {
  std::string path = hostPath(dos_dir);
  if (!isDir(path)) throw DosError(dos::kPathNotFound, path + ": no such folder");
  char* real = ::realpath(path.c_str(), nullptr);
  cwd_ = real ? real : path;
  std::free(real);
}

Files::Handle Files::add(std::FILE* fp, const std::string& path) {
  if (open_.size() >= kMaxOpen) {
    std::fclose(fp);
    throw DosError(dos::kTooManyFiles, path);
  }
  Handle h = next_++;
  open_[h] = Open{fp, path};
  return h;
}

Files::Open& Files::get(Handle h) {
  auto it = open_.find(h);
  if (it == open_.end())
    throw DosError(dos::kBadFileNameOrNumber, "file #" + std::to_string(h) + " is not open");
  return it->second;
}

// Opens `path` as chip::openRegularFile does (never waiting on a FIFO or a
// device, refusing what is no regular file), with the failures as DosError.
static std::FILE* openRegular(const std::string& path, int flags, const char* mode) {
  chip::OpenFailure why;
  const int fd = chip::openRegularFile(path, flags, why);
  if (fd < 0) refuseOpen(why, path, flags);
  std::FILE* fp = ::fdopen(fd, mode);
  if (!fp) {
    int err = errno;
    ::close(fd);
    throwErrno(err, path);
  }
  return fp;
}

bool Files::isFile(std::string_view dos_name) const {
  struct stat st;
  try {
    return ::stat(hostPath(dos_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  } catch (const DosError&) {
    return false;  // a choice between names is no file
  }
}

bool Files::exists(std::string_view dos_name) const {
  struct stat st;
  try {
    return ::lstat(hostPath(dos_name).c_str(), &st) == 0;
  } catch (const DosError&) {
    return true;  // several names that differ in case: the open reports them
  }
}

bool Files::isFolder(std::string_view dos_name) const {
  try {
    return isDir(hostPath(dos_name));
  } catch (const DosError&) {
    return false;
  }
}

std::string Files::shippedFile(std::string_view name) const {
  if (shipped_.empty()) return "";
  std::string file = inFolder(shipped_, name);
  return isFile(file) ? file : "";
}

void Files::enterDataFolder(std::string_view dos_dir) {
  std::string saved = cwd_;
  cwd_ = start_;
  try {
    if (!dos_dir.empty()) changeDir(dos_dir);
  } catch (const DosError& e) {
    cwd_ = saved;
    throw FileRefused("the data folder " + e.reason(), e.number());
  }
}

std::string Files::fromStart(std::string_view dos_name) const {
  bool absolute = !dos_name.empty() && (isSep(dos_name[0]) || dos_name[0] == '~' ||
                                        (dos_name.size() >= 2 && dos_name[1] == ':'));
  if (absolute || start_.compare(0, root_.size(), root_) != 0) return std::string(dos_name);
  std::string rel = start_.substr(root_.size());
  while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
  if (!rel.empty() && rel.back() != '/') rel += '/';
  // The name is shown on the screen: the start folder takes the separator
  // the name itself uses ("\" when it has none), so that one kind shows.
  const std::size_t first = dos_name.find_first_of("\\/");
  const char sep = first == std::string_view::npos ? '\\' : dos_name[first];
  std::replace(rel.begin(), rel.end(), '/', sep);
  return sep + rel + std::string(dos_name);
}

Files::Handle Files::open(std::string_view dos_name, From from, const char* mode) {
  try {
    std::string path = hostPath(dos_name, from);
    const int flags = mode[0] == 'r'   ? O_RDONLY
                      : mode[0] == 'w' ? O_WRONLY | O_CREAT | O_TRUNC
                                       : O_WRONLY | O_CREAT | O_APPEND;
    return add(openRegular(path, flags, mode), path);
  } catch (DosError& e) {
    if (e.subject().empty()) e.setSubject(std::string(dos_name));
    throw;
  }
}

Files::Handle Files::openRead(std::string_view dos_name, From from) {
  return open(dos_name, from, "rb");
}

Files::Handle Files::openAppend(std::string_view dos_name, From from) {
  return open(dos_name, from, "ab");
}

std::optional<std::string> Files::readAll(std::string_view dos_name, From from) {
  std::string path = hostPath(dos_name, from);
  chip::OpenFailure why;
  const int fd = chip::openRegularFile(path, O_RDONLY, why);
  if (fd < 0) {
    if (why.err == ENOENT) return std::nullopt;
    refuseOpen(why, path, O_RDONLY);
  }
  std::string text = readToEnd(fd, path);
  ::close(fd);
  return text;
}

std::string Files::writeProblem(std::string_view dos_name, From from) const {
  std::string path;
  try {
    path = followLinks(hostPath(dos_name, from));
  } catch (const DosError& e) {
    return e.reason();
  }
  auto problem = [&](const std::string& what) { return what + ": " + std::strerror(errno); };
  if (hostExists(path)) {
    if (::access(path.c_str(), W_OK) != 0) return problem(path);
    return "";
  }
  std::string dir = chip::folderOf(path);
  if (::access(dir.c_str(), W_OK) != 0) return problem(dir);
  return "";
}

bool Files::eof(Handle h) {
  Open& o = get(h);
  int c = std::getc(o.fp);
  if (c == EOF) {
    if (std::ferror(o.fp)) throwErrno(errno ? errno : EIO, o.path);
    return true;
  }
  std::ungetc(c, o.fp);
  return false;
}

void Files::watch(std::size_t bytes, const std::string& path) {
  unwatched_ += bytes;
  if (unwatched_ < kWatchBytes) return;
  unwatched_ = 0;
  if (watch_ && watch_()) throw ReadGivenUp(path + ": reading given up by ESC");
}

std::string Files::readLine(Handle h) {
  Open& o = get(h);
  std::string line;
  int c = std::getc(o.fp);
  if (c == EOF) {
    if (std::ferror(o.fp)) throwErrno(errno ? errno : EIO, o.path);
    throw DosError(dos::kInputPastEnd, o.path);
  }
  std::size_t n = 0;
  while (c != EOF && c != '\n' && c != '\r') {
    if (line.size() < kMaxLine) line.push_back(static_cast<char>(c));
    // A line can be a whole file of no line ends.
    if (++n == kWatchBytes) {
      watch(n, o.path);
      n = 0;
    }
    c = getc_unlocked(o.fp);
  }
  watch(n + 1, o.path);
  if (c == '\r') {
    int next = std::getc(o.fp);
    if (next != '\n' && next != EOF) std::ungetc(next, o.fp);
  }
  if (c == EOF && std::ferror(o.fp)) throwErrno(errno ? errno : EIO, o.path);
  return line;
}

bool Files::readLinePart(Handle h, std::string& part, std::size_t max) {
  Open& o = get(h);
  for (std::size_t n = 0; n < max; ++n) {
    int c = getc_unlocked(o.fp);
    if (c == EOF) {
      if (std::ferror(o.fp)) throwErrno(errno ? errno : EIO, o.path);
      return true;
    }
    if (c == '\r') {
      int next = std::getc(o.fp);
      if (next != '\n' && next != EOF) std::ungetc(next, o.fp);
      return true;
    }
    if (c == '\n') return true;
    part.push_back(static_cast<char>(c));
  }
  return false;
}

long long Files::size(Handle h) {
  Open& o = get(h);
  struct stat st {};
  if (::fstat(::fileno(o.fp), &st) != 0) throwErrno(errno, o.path);
  return static_cast<long long>(st.st_size);
}

void Files::close(Handle h) {
  auto it = open_.find(h);
  if (it == open_.end()) return;
  Open o = it->second;
  open_.erase(it);
  if (std::fclose(o.fp) != 0) throwErrno(errno ? errno : EIO, o.path);
}

void Files::closeAll() {
  // Every file is closed even when one of them reports a failure; the first
  // failure is reported afterwards.
  int first_err = 0;
  std::string first_path;
  for (auto& [h, o] : open_) {
    if (std::fclose(o.fp) != 0 && first_err == 0) {
      first_err = errno ? errno : EIO;
      first_path = o.path;
    }
  }
  open_.clear();
  if (first_err) throwErrno(first_err, first_path);
}

void Files::replace(std::string_view dos_name, std::string_view contents, From from) {
  const std::string path = followLinks(hostPath(dos_name, from));
  struct stat old {};
  const bool existed = ::stat(path.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode))
    throw DosError(dos::kPathFileAccessError, path + ": not a regular file");
  // A file made read-only stays as it is, also where its folder would let
  // a new one be renamed over it.
  if (existed && ::access(path.c_str(), W_OK) != 0) fail(errno, path);

  const std::string dir = chip::folderOf(path);
  std::string tmp = chip::temporaryPattern(path);
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (existed && (err == EACCES || err == EPERM || err == EROFS)) {
      writeFileInPlace(path, contents);
      return;
    }
    if (err == ENOENT) fail(err, path);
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
  if (!writeAll(fd, contents, 0) || ::fsync(fd) != 0) drop(errno, path);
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

int Files::removeStaleTemporaries(std::string_view dos_name, From from) {
  try {
    return chip::removeStaleTemporaries(followLinks(hostPath(dos_name, from)));
  } catch (const DosError&) {
    return 0;  // a name that cannot be followed has nothing beside it
  }
}

void Files::remove(std::string_view dos_name) {
  std::string path = hostPath(dos_name);
  if (::unlink(path.c_str()) != 0) fail(errno, path);
}

std::vector<Files::Entry> Files::list(std::string_view dos_pattern) const {
  auto [dir_part, pattern] = splitDosName(dos_pattern);
  std::string dir = dir_part.empty() ? cwd_ : hostPath(dir_part);
  if (pattern.empty()) pattern = "*";
  std::vector<Entry> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) throw DosError(dos::kPathNotFound, dir + ": no such folder");
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    // The name as the screen shows it: the host's UTF-8 in code page 437.
    std::string shown = dosFromHost(n);
    if (!wildcardMatch(pattern, shown)) continue;
    struct stat st;
    Entry entry;
    entry.name = shown;
    if (::stat(join(dir, n).c_str(), &st) == 0) {
      entry.is_dir = S_ISDIR(st.st_mode);
      entry.size = st.st_size;
      entry.mtime = st.st_mtime;
    }
    out.push_back(entry);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return out;
}

}  // namespace eepgm
