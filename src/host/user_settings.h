#pragma once
// The user's own settings for what config.KX has no line for: the port
// COM1 goes to, how the board's Reset is driven from the adapter's modem
// lines, and the terminal's log, keys and reconnection.  They live in one
// file a user, $XDG_CONFIG_HOME/eepgm/eepgm.conf (else
// ~/.config/eepgm/eepgm.conf), one "key=value" a line; blank lines and
// lines that start with "#" are skipped.  config.KX keeps its seven lines
// and its place.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/modem_lines.h"

namespace eepgm {

/// Reads a reset method: "none", "dtr", "rts", "!dtr" or "!rts", each but
/// "none" with an optional ":MS" pulse length (1 to 10000 ms).  Returns
/// nothing, and `why` says what is wrong, for any other text.
std::optional<ResetMethod> parseResetMethod(std::string_view text, std::string& why);

/// What the user's file says; a key it does not set is empty.
struct UserSettings {
  /// The port COM1 goes to when EEPGM_COM1 is not set, as written (a
  /// /dev/serial/by-id name stays one, so the same adapter is found
  /// whatever number the system gives it).
  std::optional<std::string> com1;
  std::optional<ResetMethod> reset;
  // Kept as written for the terminal, which reads them itself.
  std::optional<std::string> log;
  std::optional<std::string> terminal_keys;
  std::optional<std::string> reconnect;
};

/// The file read: its settings, and one complaint a line that could not be
/// taken ("NAME:LINE: why") or for a file that could not be read.
struct UserSettingsRead {
  UserSettings settings;
  std::vector<std::string> complaints;
};

/// Takes the file's `text` apart; `name` is how the complaints name the
/// file.  A bad line is told and skipped, the lines after it still count;
/// of a key given twice the last line counts.
UserSettingsRead parseUserSettings(std::string_view text, const std::string& name);

/// Where the user's file is for the values of $XDG_CONFIG_HOME and $HOME
/// (nullptr when unset): $XDG_CONFIG_HOME/eepgm/eepgm.conf where that is an
/// absolute path, else $HOME/.config/eepgm/eepgm.conf; "" when neither is
/// set.
std::string userSettingsPath(const char* xdg_config_home, const char* home);

/// Reads the file at `path`.  A file that is not there is no fault: it sets
/// nothing and tells nothing.  One that is there but cannot be read (no
/// permission, a folder, no regular file) is one complaint.
UserSettingsRead readUserSettings(const std::string& path);

/// The port COM1 goes to: `env` (EEPGM_COM1's value, or nullptr) when it is
/// set, else the user's com1=, else the built-in board ("sim").
std::string com1Port(const char* env, const UserSettings& settings);

}  // namespace eepgm
