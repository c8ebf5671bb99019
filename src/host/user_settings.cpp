/*
 * Finds the user's settings file, reads it whole and turns its lines into optional values. The
 * path from userSettingsPath() goes to readUserSettings(), which hands the text to
 * parseUserSettings(), and that leaves a reset value to parseResetMethod(). What is wrong comes
 * back as complaint strings beside the settings, not as exceptions, so one bad line does not cost
 * the user the others. com1Port() then weighs the file's port against the environment's.
 */
#include "host/user_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "chip/regular_file.h"
#include "chip/text.h"

namespace eepgm {

namespace {

// The carriage return is here so that a file with CRLF line ends reads the same.
constexpr std::string_view kSettingBlanks = " \t\r";
constexpr int kLongestPulseMs = 10000;
// A settings file is a few lines; anything much longer is no settings file.
constexpr std::size_t kLargestFile = 64 * 1024;

}  // namespace

std::optional<ResetMethod> parseResetMethod(std::string_view text, std::string& why) {
  ResetMethod m;
  std::string_view line = text;
  std::string_view pulse;
  // The text is split at its first colon: "!dtr:50" gives the line "!dtr" and the pulse "50", and
  // so low_holds, kDtr and 50 ms. Without a colon pulse_ms keeps its default.
  const bool has_pulse = line.find(':') != std::string_view::npos;
  if (has_pulse) {
    pulse = line.substr(line.find(':') + 1);
    line = line.substr(0, line.find(':'));
  }
  // "none" takes neither a pulse nor a "!": "none:50" and "!none" both fall through to the
  // complaint below.
  if (line == "none" && !has_pulse) return m;
  if (line.starts_with('!')) {
    m.low_holds = true;
    line.remove_prefix(1);
  }
  if (line == "dtr") {
    m.line = ResetMethod::Line::kDtr;
  } else if (line == "rts") {
    m.line = ResetMethod::Line::kRts;
  } else {
    why = "\"" + std::string(text) + "\" is no reset method (none, dtr, rts, !dtr or !rts, " +
          "with :MS for the pulse)";
    return std::nullopt;
  }
  if (has_pulse) {
    int ms = 0;
    const auto [end, err] = std::from_chars(pulse.data(), pulse.data() + pulse.size(), ms);
    // from_chars stops at the first character that is no digit, so the test of end refuses "50ms";
    // a number too large for an int is caught by err, and "-5" by the lower limit.
    if (pulse.empty() || err != std::errc() || end != pulse.data() + pulse.size() || ms < 1 ||
        ms > kLongestPulseMs) {
      why = "\"" + std::string(text) + "\": the pulse is 1 to " + std::to_string(kLongestPulseMs) +
            " ms, not \"" + std::string(pulse) + "\"";
      return std::nullopt;
    }
    m.pulse_ms = ms;
  }
  return m;
}

UserSettingsRead parseUserSettings(std::string_view text, const std::string& name) {
  UserSettingsRead read;
  UserSettings& s = read.settings;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without a last newline end is npos, and substr then takes all that is left.
    const std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before blank lines and comments are skipped, so the number matches the one an editor
    // shows.
    ++number;
    const std::string_view line = trim(raw, kSettingBlanks);
    if (line.empty() || line.starts_with('#')) continue;
    auto complain = [&](const std::string& why) {
      read.complaints.push_back(name + ":" + std::to_string(number) + ": " + why);
    };
    // Only the first "=" divides, so a value may hold more of them: "log=a=b" sets log to "a=b". A
    // "#" after the value belongs to the value too.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      complain("\"" + std::string(line) + "\" is no key=value line");
      continue;
    }
    const std::string key(trim(line.substr(0, eq), kSettingBlanks));
    const std::string value(trim(line.substr(eq + 1), kSettingBlanks));
    if (key == "com1") {
      // An empty port is refused and an earlier com1 line stays in force; the plain text keys
      // below take an empty value as set.
      if (value.empty()) {
        complain("com1= needs a port");
        continue;
      }
      s.com1 = value;
    } else if (key == "reset") {
      std::string why;
      if (std::optional<ResetMethod> m = parseResetMethod(value, why)) {
        s.reset = *m;
      } else {
        complain(why);
      }
    } else if (key == "log") {
      s.log = value;
    } else if (key == "terminal-keys") {
      s.terminal_keys = value;
    } else if (key == "reconnect") {
      s.reconnect = value;
    } else {
      complain("unknown key \"" + key +
               "\" (the keys are com1, reset, log, terminal-keys and reconnect)");
    }
  }
  return read;
}

std::string userSettingsPath(const char* xdg_config_home, const char* home) {
  // A relative $XDG_CONFIG_HOME is to be ignored, as the base directory
  // rules say.
  if (xdg_config_home != nullptr && *xdg_config_home == '/')
    return std::string(xdg_config_home) + "/eepgm/eepgm.conf";
  // An empty $HOME counts as unset; the empty path returned then makes readUserSettings() read
  // nothing and complain of nothing.
  if (home != nullptr && *home != '\0') return std::string(home) + "/.config/eepgm/eepgm.conf";
  return {};
}

UserSettingsRead readUserSettings(const std::string& path) {
  if (path.empty()) return {};
  chip::OpenFailure failure;
  const int fd = chip::openRegularFile(path, O_RDONLY, failure);
  if (fd < 0) {
    // ENOTDIR means that a part of the path is no folder, so the file cannot be there either.
    if (failure.err == ENOENT || failure.err == ENOTDIR) return {};
    return {{}, {path + ": cannot be read: " + failure.reason}};
  }
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept first, since close() may change errno before the message is made.
      const int err = errno;
      ::close(fd);
      return {{}, {path + ": cannot be read: " + std::strerror(err)}};
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // Checked after each block, so the text held never passes the limit by more than one buffer; a
    // file of exactly 64 KB is still taken.
    if (text.size() > kLargestFile) {
      ::close(fd);
      return {{},
              {path + ": cannot be read: larger than " + std::to_string(kLargestFile / 1024) +
               " KB, which no settings file is"}};
    }
  }
  ::close(fd);
  return parseUserSettings(text, path);
}

std::string com1Port(const char* env, const UserSettings& settings) {
  // A variable that is set wins even when it is empty; only nullptr lets the file's port count.
  if (env != nullptr) return env;
  return settings.com1.value_or("sim");
}

}  // namespace eepgm
