/*
 * Splits and follows paths as text, asking the file system only whether each step is a link and
 * where it points.
 */
#include "chip/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace eepgm::chip {

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string followLinks(const std::string& path, int& err) {
  // As many links as the kernel follows in one open before it says ELOOP.
  constexpr int kMaxLinks = 40;
  err = 0;
  std::string at = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat st;
    // A path that lstat cannot find also ends the walk with err 0, so a link to a file not yet
    // made gives that file's path.
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n < 0) {
      err = errno;
      return at;
    }
    target.resize(static_cast<std::size_t>(n));
    if (!target.empty() && target[0] == '/') {
      at = target;
    } else {
      // A relative target counts from the folder of the link itself, not from the working
      // directory.
      const std::string dir = folderOf(at);
      at = (dir == "/" ? "/" : dir + "/") + target;
    }
  }
  err = ELOOP;
  return at;
}

}  // namespace eepgm::chip
