/*
 * Turns DOS names into host paths and keeps the numbered table of open streams, with the host
 * itself reached through fs_. A name goes to hostPath, which walks it component by component
 * through lookUp, and the resulting path is handed to fs_. Streams that open well go into open_,
 * and the reading methods find them again by handle through get. cwd_ moves with changeDir and
 * enterDataFolder while start_ keeps its first value, which is what From chooses between. Name
 * lookup itself can throw when case variants compete, so the methods that only ask a question
 * catch DosError and turn it into an answer.
 */
#include "platform/files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "chip/text.h"
#include "platform/errors.h"
#include "platform/host_text.h"

namespace eepgm {

namespace {

// An empty dir gives the bare name, which stays relative; a dir that already ends in "/" gets no
// second one, so "/" and "tmp" give "/tmp".
std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

}  // namespace

// start_ copies the member cwd_, not the parameter, which has been moved from by then; cwd_ must
// therefore stay declared before start_.
Files::Files(FileSystem& fs, std::string root, std::string cwd)
    : fs_(fs), root_(std::move(root)), cwd_(std::move(cwd)), start_(cwd_) {}

// A failed fclose goes unreported here, since a destructor must not throw; call closeAll first
// where a lost write matters.
Files::~Files() {
  for (auto& [h, o] : open_) std::fclose(o.fp);
}

bool Files::isDir(const std::string& path) const {
  const auto info = fs_.info(path);
  return info && info->kind == FileSystem::Kind::kFolder;
}

// The component as written when it exists; else the one entry of the folder
// that matches it without regard to case; else as written.  Several such
// entries and none written so is a choice the user must make: picking one
// would open a file the user did not name.
std::string Files::lookUp(const std::string& dir, std::string_view component) const {
  std::string direct = join(dir, component);
  // Links are not followed, so a dangling link written exactly is taken as it stands rather than
  // matched against its neighbours.
  if (component == "." || component == ".." || fs_.info(direct, false)) return direct;
  const auto names = fs_.names(dir.empty() ? "." : dir);
  // With no readable folder there is nothing to match, so the rest of a path below a missing
  // folder is built as written and the failure shows when the path is used.
  if (!names) return direct;
  const std::vector<std::string> matches = caseBlindMatches(*names, component);
  if (matches.empty()) return direct;
  if (matches.size() > 1) {
    std::string list;
    for (const auto& m : matches) list += (list.empty() ? "" : ", ") + m;
    throw FileRefused(direct + ": more than one name matches (" + list +
                      "); type the name with its letters as they are written");
  }
  return join(dir, matches.front());
}

// Each component is looked up in the path built so far, so the next lookup sees the real spelling
// of the folder above. With root "/r" holding Work/prog.s19, "\WORK\PROG.S19" goes from "/r" to
// "/r/Work" to "/r/Work/prog.s19". An empty name gives the base itself.
std::string Files::hostPath(std::string_view name, From from) const {
  std::string base = from == From::kStart ? start_ : cwd_;
  bool drive_given = false;
  // The cast matters for code page 437 bytes above 127: a negative char passed to isalpha is
  // undefined.
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    std::string var = "EEPGM_DRIVE_";
    var += upper(name.substr(0, 1));
    const char* drive = std::getenv(var.c_str());
    base = drive && *drive ? drive : root_;
    drive_given = true;
    // Once the prefix is gone, "Q:X" and "Q:\X" lead to the same path, because the loop below
    // skips leading separators.
    name.remove_prefix(2);
  }
  // An absolute name starts at the root of its drive; "~" at the home folder.
  if (!drive_given && !name.empty() && isDosSeparator(name[0])) base = root_;
  // Only "~" alone or before a separator means the home folder; without a HOME value it stays in
  // the name and is looked up like any other component.
  if (!drive_given && !name.empty() && name[0] == '~' &&
      (name.size() == 1 || isDosSeparator(name[1]))) {
    const char* home = std::getenv("HOME");
    if (home && *home) {
      base = home;
      name.remove_prefix(1);
    }
  }
  std::string path = base;
  std::size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && isDosSeparator(name[i])) ++i;
    std::size_t j = i;
    while (j < name.size() && !isDosSeparator(name[j])) ++j;
    if (j > i) path = lookUp(path, hostFromDos(name.substr(i, j - i)));
    i = j;
  }
  // The loop drops separators, so a trailing one is put back, as a single "/".
  if (!name.empty() && isDosSeparator(name.back()) && path.back() != '/') path += '/';
  return path;
}

void Files::changeDir(std::string_view dos_dir) {
  std::string path = hostPath(dos_dir);
  // The check comes before cwd_ is touched, so a throw leaves the current directory unchanged.
  if (!isDir(path)) throw DosError(dos::kPathNotFound, path + ": no such folder");
  cwd_ = fs_.realPath(path);
}

// Owns fp from the call on: with a full table it is closed here, as nobody else holds it. Handles
// count upwards and are not reused after a close, so a stale one fails in get instead of reaching
// another file.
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

bool Files::isFile(std::string_view dos_name) const {
  try {
    const auto info = fs_.info(hostPath(dos_name));
    return info && info->kind == FileSystem::Kind::kFile;
  } catch (const DosError&) {
    return false;  // a choice between names is no file
  }
}

bool Files::exists(std::string_view dos_name) const {
  try {
    return fs_.info(hostPath(dos_name), false).has_value();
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
  // The DOS name is returned, not the host path, so it can go back into the other methods.
  return isFile(file) ? file : "";
}

void Files::enterDataFolder(std::string_view dos_dir) {
  std::string saved = cwd_;
  // changeDir resolves relative names against cwd_, so it is set to the start folder first; an
  // empty dos_dir then needs nothing more.
  cwd_ = start_;
  try {
    if (!dos_dir.empty()) changeDir(dos_dir);
  } catch (const DosError& e) {
    cwd_ = saved;
    throw FileRefused("the data folder " + e.reason(), e.number());
  }
}

// With root "/r" and start folder "/r/lab/boards", "src/a.s19" becomes "/lab/boards/src/a.s19":
// the root is cut off, one separator is put in front and the name appended.
std::string Files::fromStart(std::string_view dos_name) const {
  bool absolute = !dos_name.empty() && (isDosSeparator(dos_name[0]) || dos_name[0] == '~' ||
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

Files::Handle Files::open(std::string_view dos_name, From from, FileSystem::Mode mode) {
  try {
    std::string path = hostPath(dos_name, from);
    return add(fs_.open(path, mode), path);
  } catch (DosError& e) {
    // A subject set deeper down is kept. The bare throw passes on the same object, so a
    // FileRefused keeps its type as well as the subject set here.
    if (e.subject().empty()) e.setSubject(std::string(dos_name));
    throw;
  }
}

Files::Handle Files::openRead(std::string_view dos_name, From from) {
  return open(dos_name, from, FileSystem::Mode::kRead);
}

Files::Handle Files::openAppend(std::string_view dos_name, From from) {
  return open(dos_name, from, FileSystem::Mode::kAppend);
}

std::optional<std::string> Files::readAll(std::string_view dos_name, From from) {
  return fs_.readAll(hostPath(dos_name, from));
}

std::string Files::writeProblem(std::string_view dos_name, From from) const {
  try {
    return fs_.writeProblem(hostPath(dos_name, from));
  } catch (const DosError& e) {
    return e.reason();
  }
}

bool Files::eof(Handle h) {
  Open& o = get(h);
  // The byte is pushed back below, so asking does not consume input; a read error throws instead
  // of passing for the end of the file.
  int c = std::getc(o.fp);
  if (c == EOF) {
    if (std::ferror(o.fp)) throwErrno(errno ? errno : EIO, o.path);
    return true;
  }
  std::ungetc(c, o.fp);
  return false;
}

// The count runs on across lines and files: lines of 8 bytes reach the callback after 131072
// calls. It is reset before the callback, so a throw from there starts a fresh count.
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
    // Characters past the limit are still read but dropped, which bounds the memory and leaves the
    // stream at the next line.
    if (line.size() < kMaxLine) line.push_back(static_cast<char>(c));
    // A line can be a whole file of no line ends.
    if (++n == kWatchBytes) {
      watch(n, o.path);
      n = 0;
    }
    // Takes no stream lock, so no other thread may use this stream meanwhile.
    c = getc_unlocked(o.fp);
  }
  // The extra 1 stands for the line end, so a file of nothing but empty lines still reaches the
  // watch.
  watch(n + 1, o.path);
  if (c == '\r') {
    int next = std::getc(o.fp);
    // Only an LF belongs to the CR; any other byte starts the next line and goes back.
    if (next != '\n' && next != EOF) std::ungetc(next, o.fp);
  }
  if (c == EOF && std::ferror(o.fp)) throwErrno(errno ? errno : EIO, o.path);
  return line;
}

// Does not call the watch, and reports the file's end as true instead of throwing error 62, so a
// loop needs eof to stop. A terminated line of exactly `max` characters gives false first, then an
// empty piece with true.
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
  return fs_.size(o.fp, o.path);
}

void Files::close(Handle h) {
  auto it = open_.find(h);
  if (it == open_.end()) return;
  Open o = it->second;
  // Erased before fclose, because the stream is gone even when fclose fails and the destructor
  // must not close it again. An unknown handle was already ignored above.
  open_.erase(it);
  if (std::fclose(o.fp) != 0) throwErrno(errno ? errno : EIO, o.path);
}

void Files::closeAll() {
  // Every file is closed even when one of them reports a failure; the first
  // failure is reported afterwards.
  int first_err = 0;
  std::string first_path;
  for (auto& [h, o] : open_) {
    // fclose stands left of the &&, so it still runs once an error has been kept.
    if (std::fclose(o.fp) != 0 && first_err == 0) {
      first_err = errno ? errno : EIO;
      first_path = o.path;
    }
  }
  open_.clear();
  if (first_err) throwErrno(first_err, first_path);
}

void Files::replace(std::string_view dos_name, std::string_view contents, From from) {
  // The lookup picks the target, so "CONFIG.KX" overwrites an existing "config.KX" instead of
  // adding a second file.
  fs_.replace(hostPath(dos_name, from), contents);
}

int Files::removeStaleTemporaries(std::string_view dos_name, From from) {
  try {
    return fs_.removeStaleTemporaries(hostPath(dos_name, from));
  } catch (const DosError&) {
    return 0;  // a name that cannot be followed has nothing beside it
  }
}

void Files::remove(std::string_view dos_name) { fs_.remove(hostPath(dos_name)); }

std::vector<Files::Entry> Files::list(std::string_view dos_pattern) const {
  auto [dir_part, pattern] = splitDosName(dos_pattern);
  std::string dir = dir_part.empty() ? cwd_ : hostPath(dir_part);
  if (pattern.empty()) pattern = "*";
  const auto names = fs_.names(dir);
  if (!names) throw DosError(dos::kPathNotFound, dir + ": no such folder");
  std::vector<Entry> out;
  for (const std::string& n : *names) {
    // The name as the screen shows it: the host's UTF-8 in code page 437.
    std::string shown = dosFromHost(n);
    if (!wildcardMatch(pattern, shown)) continue;
    Entry entry;
    entry.name = shown;
    // A link that leads nowhere yields no info; it is still listed, with the zero defaults.
    if (const auto info = fs_.info(join(dir, n))) {
      entry.is_dir = info->kind == FileSystem::Kind::kFolder;
      entry.size = info->size;
      entry.mtime = info->mtime;
    }
    out.push_back(entry);
  }
  // Compares bytes, so capitals sort before small letters.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return out;
}

}  // namespace eepgm
