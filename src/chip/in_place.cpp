/*
 * Overwrites an open file in an order that lets a failed write be undone, and names and clears
 * away the temporary files of writers that were killed. rewriteInPlace does its writing and its
 * undoing through writeAt. temporaryPattern and isTemporaryName describe the same name, one to
 * make it and one to recognise it, so they must change together.
 */
#include "chip/in_place.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "chip/paths.h"
#include "chip/regular_file.h"

namespace eepgm::chip {

int writeAt(int fd, std::string_view bytes, long long at) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // pwrite may take only part of the bytes, so each turn goes on from what is done; it leaves
    // the descriptor's own offset alone.
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                         static_cast<off_t>(at) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Without this, a write that takes nothing would keep the loop running for ever.
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// `old` must be exactly what the file holds, since its size decides where the tail starts and its
// bytes are what an undo writes back. Going from 10 bytes to 14, bytes 10 to 13 are written first
// and 0 to 9 after them.
int rewriteInPlace(int fd, std::string_view old, std::string_view contents) {
  const auto old_size = static_cast<off_t>(old.size());
  // The new tail first: what the disk cannot take is found before any old
  // byte changes.
  if (contents.size() > old.size()) {
    if (int err = writeAt(fd, contents.substr(old.size()), old_size); err != 0) {
      (void)::ftruncate(fd, old_size);
      return err;
    }
  }
  const std::size_t common = std::min(old.size(), contents.size());
  if (int err = writeAt(fd, contents.substr(0, common), 0); err != 0) {
    // Blocks that held bytes already take them back.
    (void)writeAt(fd, old.substr(0, common), 0);
    (void)::ftruncate(fd, old_size);
    return err;
  }
  if (contents.size() < old.size() && ::ftruncate(fd, static_cast<off_t>(contents.size())) != 0)
    return errno;
  if (::fsync(fd) != 0) return errno;
  return 0;
}

namespace {

// For a bare name find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is returned.
std::string nameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool isTemporaryName(std::string_view name, std::string_view base) {
  constexpr std::size_t kTail = 6;
  // The length is compared first, which keeps the indexing after it in range. For base "a.bin" a
  // match has 5 + 2 + 6 = 13 characters, with its second dot at index 6.
  if (name.size() != base.size() + 2 + kTail || name[0] != '.' ||
      name.substr(1, base.size()) != base || name[base.size() + 1] != '.')
    return false;
  for (char c : name.substr(base.size() + 2))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

std::string temporaryPattern(const std::string& path) {
  const std::string dir = folderOf(path);
  const std::string base = "." + nameOf(path) + ".XXXXXX";
  return path.find('/') == std::string::npos ? base : (dir == "/" ? "/" : dir + "/") + base;
}

int removeStaleTemporaries(const std::string& path) {
  const std::string dir = folderOf(path);
  const std::string base = nameOf(path);
  // A path that ends in a slash has no name, and an empty base would match strangers such as
  // "..abc123".
  if (base.empty()) return 0;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  const std::time_t now = std::time(nullptr);
  while (dirent* e = ::readdir(d)) {
    if (!isTemporaryName(e->d_name, base)) continue;
    const std::string file = (dir == "/" ? "/" : dir + "/") + e->d_name;
    // Opened without following a link; what is no regular file stays.
    OpenFailure why;
    const int fd = openRegularFile(file, O_RDONLY | O_NOFOLLOW, why);
    if (fd < 0) continue;
    struct stat st;
    // The lock is tried last, only on this user's old files, and LOCK_NB makes it fail at once
    // instead of waiting for a live writer. A file written exactly 60 seconds ago stays.
    const bool stale = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
                       now - st.st_mtime > kStaleAge && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Still locked while it goes: no writer can take it meanwhile.
    if (stale && ::unlink(file.c_str()) == 0) ++removed;
    ::close(fd);
  }
  ::closedir(d);
  return removed;
}

}  // namespace eepgm::chip
