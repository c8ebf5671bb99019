#pragma once
// Appended files on the host's file system, opened as every file here is
// (chip/regular_file.h): never blocking, refusing what is no regular file.

#include "platform/append_file.h"

namespace eepgm {

class PosixAppendFiles : public AppendFiles {
 public:
  std::unique_ptr<AppendFile> openAppend(const std::string& path,
                                         bool make_folders = false) override;
};

}  // namespace eepgm
