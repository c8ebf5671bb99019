/*
 * Turns failed host calls into thrown DOS errors: refuseOpen passes an errno on to failOnPath,
 * which searches back along the path for the folder to blame, and words the refusals that carry no
 * errno itself.
 */
#include "host/file_refusals.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "chip/paths.h"
#include "platform/errors.h"

namespace eepgm {

namespace {

bool hostExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool isDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void failOnPath(int err, const std::string& path) {
  // A missing folder on the way to the file is "path not found", as DOS
  // says; the report names the first folder that is not there.
  if (err == ENOENT) {
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !isDir(path.substr(0, slash))) {
      std::string missing = path.substr(0, slash);
      for (;;) {
        // Climbs while the parent is missing too: for /a/b/c/f with only /a there, /a/b/c shrinks
        // to /a/b, which is reported.
        auto up = missing.find_last_of('/');
        if (up == std::string::npos || up == 0 || hostExists(missing.substr(0, up))) break;
        missing.erase(up);
      }
      // lstat sees a link whose target is gone, so such a link in a folder's place gives ENOTDIR.
      if (hostExists(missing)) throwErrno(ENOTDIR, missing);
      throw DosError(dos::kPathNotFound, missing + ": " + std::strerror(ENOENT));
    }
  }
  throwErrno(err, path);
}

void refuseOpen(const chip::OpenFailure& why, const std::string& path, int flags) {
  if (why.err != 0) failOnPath(why.err, path);
  if (why.reason == "is a folder")
    throw DosError(dos::kPathFileAccessError, path + ": is a folder");
  // O_RDONLY has no bit to test, so reading is what remains.
  const char* verb = flags & (O_WRONLY | O_RDWR) ? "written" : "read";
  throw FileRefused(path + ": " + why.reason + ", not a file that can be " + verb);
}

std::string followLinksOrFail(const std::string& path) {
  int err = 0;
  std::string end = chip::followLinks(path, err);
  if (err != 0) throwErrno(err, end);
  return end;
}

}  // namespace eepgm
