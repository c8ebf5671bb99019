#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/errors.h"

namespace eepgm {

namespace {

bool isSep(char c) { return c == '\\' || c == '/'; }

bool exists(const std::string& path) {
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

// The component as written when it exists, else the first entry of the
// folder that matches it without regard to case, else as written.
std::string lookUp(const std::string& dir, std::string_view component) {
  std::string direct = join(dir, component);
  if (component == "." || component == ".." || exists(direct)) return direct;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return direct;
  std::string best;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (equalsNoCase(n, component) && (best.empty() || n < best)) best = n;
  }
  ::closedir(d);
  return best.empty() ? direct : join(dir, best);
}

[[noreturn]] void fail(int err, const std::string& path) {
  // A missing folder on the way to the file is "path not found", as DOS says.
  if (err == ENOENT) {
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !isDir(path.substr(0, slash)))
      err = ENOTDIR;
  }
  throwErrno(err, path);
}

}  // namespace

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

bool wildcardMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' ||
         std::tolower(static_cast<unsigned char>(pattern[p])) ==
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

std::string Files::hostPath(std::string_view name) const {
  std::string base = cwd_;
  bool drive_given = false;
  if (name.size() >= 2 && name[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(name[0]))) {
    std::string var = "EEPGM_DRIVE_";
    var += static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    const char* drive = std::getenv(var.c_str());
    base = drive && *drive ? drive : root_;
    drive_given = true;
    name.remove_prefix(2);
  }
  // An absolute name starts at the root of its drive.
  if (!drive_given && !name.empty() && isSep(name[0])) base = root_;
  std::string path = base;
  std::size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && isSep(name[i])) ++i;
    std::size_t j = i;
    while (j < name.size() && !isSep(name[j])) ++j;
    if (j > i) path = lookUp(path, name.substr(i, j - i));
    i = j;
  }
  if (!name.empty() && isSep(name.back()) && path.back() != '/') path += '/';
  return path;
}

void Files::changeDir(std::string_view dos_dir) {
  std::string path = hostPath(dos_dir);
  if (!isDir(path))
    throw DosError(dos::kPathNotFound, path + ": no such folder");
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

Files::Handle Files::openRead(std::string_view dos_name) {
  std::string path = hostPath(dos_name);
  if (isDir(path)) throw DosError(dos::kPathFileAccessError, path + ": is a folder");
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  if (!fp) fail(errno, path);
  return add(fp, path);
}

Files::Handle Files::openWrite(std::string_view dos_name) {
  std::string path = hostPath(dos_name);
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) fail(errno, path);
  return add(fp, path);
}

Files::Handle Files::openAppend(std::string_view dos_name) {
  std::string path = hostPath(dos_name);
  if (isDir(path)) throw DosError(dos::kPathFileAccessError, path + ": is a folder");
  std::FILE* fp = std::fopen(path.c_str(), "ab");
  if (!fp) fail(errno, path);
  return add(fp, path);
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

std::string Files::readLine(Handle h) {
  Open& o = get(h);
  std::string line;
  int c = std::getc(o.fp);
  if (c == EOF) {
    if (std::ferror(o.fp)) throwErrno(errno ? errno : EIO, o.path);
    throw DosError(dos::kInputPastEnd, o.path);
  }
  while (c != EOF && c != '\n' && c != '\r') {
    if (line.size() < kMaxLine) line.push_back(static_cast<char>(c));
    c = getc_unlocked(o.fp);
  }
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

long long Files::position(Handle h) {
  Open& o = get(h);
  return static_cast<long long>(std::ftell(o.fp));
}

void Files::write(Handle h, std::string_view text) {
  Open& o = get(h);
  if (std::fwrite(text.data(), 1, text.size(), o.fp) != text.size())
    throwErrno(errno ? errno : EIO, o.path);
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

void Files::replace(std::string_view dos_name, std::string_view contents) {
  std::string path = hostPath(dos_name);
  std::string tmp = path + ".tmp" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail(errno, path);
  std::size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      throwErrno(err, path);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throwErrno(err, path);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throwErrno(err, path);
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
    if (!wildcardMatch(pattern, n)) continue;
    struct stat st;
    Entry entry;
    entry.name = n;
    if (::stat(join(dir, n).c_str(), &st) == 0) {
      entry.is_dir = S_ISDIR(st.st_mode);
      entry.size = st.st_size;
      entry.mtime = st.st_mtime;
    }
    out.push_back(entry);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return out;
}

}  // namespace eepgm
