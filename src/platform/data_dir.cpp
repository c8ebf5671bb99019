#include "platform/data_dir.h"

#include <unistd.h>

#include <climits>

namespace eepgm {

std::string findDataDir(std::string_view exe_path,
                        const std::function<bool(const std::string& folder)>& has_help_file) {
  const std::size_t slash = exe_path.rfind('/');
  if (slash == std::string_view::npos) return "";
  const std::string exe_dir(exe_path.substr(0, slash + 1));
  for (const char* relative : {"../share/eepgm/", "../data/"}) {
    const std::string folder = exe_dir + relative;
    if (has_help_file(folder)) return folder;
  }
  return "";
}

std::string installedDataDir() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  return findDataDir(std::string_view(buffer, static_cast<std::size_t>(n)),
                     [](const std::string& folder) {
                       return ::access((folder + "eepgm.hlp").c_str(), R_OK) == 0;
                     });
}

}  // namespace eepgm
