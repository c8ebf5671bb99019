#pragma once
// The host's file system behind the FileSystem seam: POSIX calls on host
// paths, every open through chip::openRegularFile.

#include "platform/file_system.h"

namespace eepgm {

class PosixFileSystem : public FileSystem {
 public:
  std::optional<Info> info(const std::string& path, bool follow = true) const override;
  std::optional<std::vector<std::string>> names(const std::string& dir) const override;
  std::string realPath(const std::string& path) const override;
  std::FILE* open(const std::string& path, Mode mode) override;
  std::optional<std::string> readAll(const std::string& path) override;
  long long size(std::FILE* fp, const std::string& path) override;
  std::string writeProblem(const std::string& path) const override;
  void replace(const std::string& path, std::string_view contents) override;
  int removeStaleTemporaries(const std::string& path) override;
  void remove(const std::string& path) override;
};

}  // namespace eepgm
