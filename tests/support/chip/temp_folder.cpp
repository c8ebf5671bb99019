#include "support/temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace eepgm::test {

TempFolder::TempFolder(const std::string& prefix, const std::string& parent) {
  const std::string pattern = (parent.empty() ? "/tmp" : parent) + "/" + prefix + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr)
    throw std::runtime_error("cannot make a folder " + pattern + ": " + std::strerror(errno));
  path_ = buf.data();
}

namespace {

// Gives `folder` and every folder inside it back its owner's rights.
void openUp(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) openUp(it->path());
  }
}

}  // namespace

TempFolder::~TempFolder() {
  std::error_code ec;
  if (std::filesystem::remove_all(path_, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
  // A test that made a folder unwritable or unreadable leaves it so.
  openUp(path_);
  std::filesystem::remove_all(path_, ec);
}

}  // namespace eepgm::test
