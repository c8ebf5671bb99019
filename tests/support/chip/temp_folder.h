#pragma once
// A folder of a test's own: made empty under the system's temporary folder
// when the object is made, removed with everything in it when it goes.

#include <string>

namespace eepgm::test {

class TempFolder {
 public:
  /// Named `prefix` and six random characters; throws std::runtime_error
  /// when it cannot be made.
  explicit TempFolder(const std::string& prefix = "eepgm-test");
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
