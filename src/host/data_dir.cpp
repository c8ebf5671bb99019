/*
 * Derives the help-data folder and the assembler wrapper's path from where the program itself
 * lies. Both searches cut the program's path after its last slash, try candidates in order and
 * return the first one the caller's predicate accepts. The two functions for the running program
 * pass in the path read from /proc, with access() as the predicate, and tidy the result. Failure
 * at any step comes back as an empty string.
 */
#include "host/data_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "chip/regular_file.h"

namespace eepgm {

std::string markedDataDir(std::string_view exe_path) {
  const std::size_t slash = exe_path.rfind('/');
  if (slash == std::string_view::npos) return "";
  const std::string marker = std::string(exe_path.substr(0, slash + 1)) + kDataMarker;
  chip::OpenFailure why;
  const int fd = chip::openRegularFile(marker, O_RDONLY, why);
  if (fd < 0) return "";
  std::string text;
  char buffer[PATH_MAX];
  ssize_t n;
  // Stops once the text passes PATH_MAX, so a huge marker costs at most two buffers of memory.
  while (text.size() <= PATH_MAX && (n = ::read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Without a newline find() gives npos and the whole text stays: "/src/data\n" and "/src/data"
  // both end up as "/src/data/".
  text = text.substr(0, text.find('\n'));
  if (text.empty() || text.size() > PATH_MAX) return "";
  if (!text.ends_with('/')) text += '/';
  return text;
}

std::string findDataDir(std::string_view exe_path,
                        const std::function<bool(const std::string& folder)>& has_help_file) {
  const std::size_t slash = exe_path.rfind('/');
  if (slash == std::string_view::npos) return "";
  const std::string exe_dir(exe_path.substr(0, slash + 1));
  const std::string marked = markedDataDir(exe_path);
  // An empty `marked` must be skipped: the predicate would otherwise look for the help file in the
  // current folder.
  for (const std::string& folder : {exe_dir + "../share/eepgm/", marked, exe_dir + "../data/"}) {
    if (!folder.empty() && has_help_file(folder)) return folder;
  }
  return "";
}

namespace {

/// `path` without its "." and ".." steps, as a setting or a report shows it.
std::string tidy(const std::string& path) {
  return path.empty() ? path : std::filesystem::path(path).lexically_normal().string();
}

std::string ownPath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  // readlink() writes no terminator, so the length has to come from its result.
  return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

std::string findAssemblerWrapper(std::string_view exe_path,
                                 const std::function<bool(const std::string& path)>& is_program) {
  const std::size_t slash = exe_path.rfind('/');
  if (slash == std::string_view::npos) return "";
  const std::string exe_dir(exe_path.substr(0, slash + 1));
  const std::string marked = markedDataDir(exe_path);
  // `marked` ends in "/", so "/src/data/" gives "/src/data/../tools/eepgm-asm"; an empty one stays
  // empty rather than becoming a path relative to the current folder.
  for (const std::string& path :
       {exe_dir + "eepgm-asm", marked.empty() ? marked : marked + "../tools/eepgm-asm",
        exe_dir + "../tools/eepgm-asm"}) {
    if (!path.empty() && is_program(path)) return path;
  }
  return "";
}

std::string installedAssemblerWrapper() {
  const std::string exe = ownPath();
  if (exe.empty()) return "";
  return tidy(findAssemblerWrapper(
      exe, [](const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }));
}

std::string installedDataDir() {
  const std::string exe = ownPath();
  if (exe.empty()) return "";
  return tidy(findDataDir(exe, [](const std::string& folder) {
    return ::access((folder + "eepgm.hlp").c_str(), R_OK) == 0;
  }));
}

}  // namespace eepgm
