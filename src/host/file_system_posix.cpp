/*
 * Looks up host paths and opens, reads, replaces and removes files, keeping no state between
 * calls. Lookups by info and names report failure as an empty optional, while opening, reading and
 * removing throw the errors of file_refusals. Replacing is left to replaceFile, and writeProblem
 * asks beforehand what would stop it.
 */
#include "host/file_system_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "chip/in_place.h"
#include "chip/regular_file.h"
#include "host/file_refusals.h"
#include "host/safe_replace.h"
#include "platform/errors.h"

namespace eepgm {

std::optional<FileSystem::Info> PosixFileSystem::info(const std::string& path, bool follow) const {
  struct stat st;
  // A link whose target is gone gives nothing when followed, and kOther when not.
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
  Info info;
  info.kind = S_ISREG(st.st_mode)   ? Kind::kFile
              : S_ISDIR(st.st_mode) ? Kind::kFolder
                                    : Kind::kOther;
  info.size = static_cast<long long>(st.st_size);
  info.mtime = static_cast<long long>(st.st_mtime);
  return info;
}

std::optional<std::vector<std::string>> PosixFileSystem::names(const std::string& dir) const {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> out;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(std::move(n));
  }
  ::closedir(d);
  return out;
}

std::string PosixFileSystem::realPath(const std::string& path) const {
  char* real = ::realpath(path.c_str(), nullptr);
  // A path that cannot be resolved comes back unchanged; free accepts the null.
  std::string out = real ? real : path;
  std::free(real);
  return out;
}

std::FILE* PosixFileSystem::open(const std::string& path, Mode mode) {
  const int flags = mode == Mode::kRead ? O_RDONLY : O_WRONLY | O_CREAT | O_APPEND;
  chip::OpenFailure why;
  const int fd = chip::openRegularFile(path, flags, why);
  if (fd < 0) refuseOpen(why, path, flags);
  std::FILE* fp = ::fdopen(fd, mode == Mode::kRead ? "rb" : "ab");
  if (!fp) {
    // Saved first, since close may change errno; no FILE owns fd yet, so it is closed here.
    int err = errno;
    ::close(fd);
    throwErrno(err, path);
  }
  return fp;
}

std::optional<std::string> PosixFileSystem::readAll(const std::string& path) {
  chip::OpenFailure why;
  const int fd = chip::openRegularFile(path, O_RDONLY, why);
  if (fd < 0) {
    // Absence alone gives nullopt; an empty file gives an empty string.
    if (why.err == ENOENT) return std::nullopt;
    refuseOpen(why, path, O_RDONLY);
  }
  // On failure readToEnd closes fd before it throws, so the close below serves success only.
  std::string text = readToEnd(fd, path);
  ::close(fd);
  return text;
}

long long PosixFileSystem::size(std::FILE* fp, const std::string& path) {
  struct stat st {};
  // Bytes still in the buffer of fp are not counted.
  if (::fstat(::fileno(fp), &st) != 0) throwErrno(errno, path);
  return static_cast<long long>(st.st_size);
}

std::string PosixFileSystem::writeProblem(const std::string& path) const {
  return replaceProblem(path);
}

void PosixFileSystem::replace(const std::string& path, std::string_view contents) {
  replaceFile(path, contents);
}

int PosixFileSystem::removeStaleTemporaries(const std::string& path) {
  // replaceFile makes its temporaries beside the link's target, so links are followed first.
  return chip::removeStaleTemporaries(followLinksOrFail(path));
}

void PosixFileSystem::remove(const std::string& path) {
  // A symbolic link is itself removed, and its target stays.
  if (::unlink(path.c_str()) != 0) failOnPath(errno, path);
}

}  // namespace eepgm
