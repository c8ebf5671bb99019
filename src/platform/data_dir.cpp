/*
 * Locates the files shipped with the program by trying fixed places relative to the executable's
 * own folder. The two finders only build candidate paths and leave the check to the caller's
 * predicate, so they touch no disk themselves. The installed variants feed them the running
 * program's path and real access checks, then tidy the result.
 */
#include "platform/data_dir.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

namespace eepgm {

std::string findDataDir(std::string_view exe_path,
                        const std::function<bool(const std::string& folder)>& has_help_file) {
  // A bare name without a slash gives no folder to start from, so the search ends with "".
  const std::size_t slash = exe_path.rfind('/');
  if (slash == std::string_view::npos) return "";
  // The slash is kept, so "/usr/bin/eepgm" gives "/usr/bin/" and the relative part can be appended
  // directly.
  const std::string exe_dir(exe_path.substr(0, slash + 1));
  for (const char* relative : {"../share/eepgm/", "../data/"}) {
    const std::string folder = exe_dir + relative;
    if (has_help_file(folder)) return folder;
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
  // readlink writes no terminating NUL, so the string below is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

std::string findAssemblerWrapper(std::string_view exe_path,
                                 const std::function<bool(const std::string& path)>& is_program) {
  const std::size_t slash = exe_path.rfind('/');
  if (slash == std::string_view::npos) return "";
  const std::string exe_dir(exe_path.substr(0, slash + 1));
  for (const char* relative : {"eepgm-asm", "../tools/eepgm-asm"}) {
    const std::string path = exe_dir + relative;
    if (is_program(path)) return path;
  }
  return "";
}

std::string installedAssemblerWrapper() {
  const std::string exe = ownPath();
  if (exe.empty()) return "";
  // Execute permission is what counts here; mere existence is not enough.
  return tidy(findAssemblerWrapper(exe, [](const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
  }));
}

std::string installedDataDir() {
  const std::string exe = ownPath();
  if (exe.empty()) return "";
  return tidy(findDataDir(exe, [](const std::string& folder) {
    return ::access((folder + "eepgm.hlp").c_str(), R_OK) == 0;
  }));
}

}  // namespace eepgm
