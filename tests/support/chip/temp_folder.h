#pragma once
// A folder of a test's own: made empty, in /tmp unless told where, when the
// object is made, and removed with everything in it when the object goes.
// /tmp rather than $TMPDIR: the tests compare screen rows that show a path
// in it and make sockets there, whose paths must stay short.

#include <string>

namespace eepgm::test {

class TempFolder {
 public:
  /// Named `prefix` and six random characters, in `parent` (/tmp when
  /// empty); throws std::runtime_error when it cannot be made.
  explicit TempFolder(const std::string& prefix = "eepgm-test", const std::string& parent = "");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  /// The folder's absolute path, without a trailing "/".
  const std::string& path() const { return path_; }
  /// The path of `name` inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace eepgm::test
