#pragma once
// The configuration file: seven settings, one a line, each line a key
// followed directly by its value, read once at start-up and written back only
// when the user leaves the program with F10.

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "state/state.h"

namespace eepgm {

/// Thrown when the configuration file cannot be found as it is opened, so
/// that the error handler can ask for another name and read again.
class ConfigFileNotFound : public DosError {
 public:
  explicit ConfigFileNotFound(const DosError& e) : DosError(e) {}
};

enum class ConfigRead {
  kEmpty,  // the file was empty or new: the first-run help has been shown
  kRead,   // the file was read (the first-run help shown when no line gave a
           // setting a value)
};

/// Takes one line of the file: where it starts with a key, the rest of the
/// line becomes that setting.  Returns true when it gave a setting a value
/// that is not empty.
bool readSettingLine(Settings& settings, std::string_view line);

/// Reads `config_file`, in the folder the program started in, into the
/// settings and keeps its bytes in `config_as_read`: creates it empty when
/// missing (and the folder lets it), shows help section 0 on a first run.  On a first run (a new or
/// empty file, or one that gives no setting a value) `assembler` becomes `offered_assembler` when
/// that is not empty: the wrapper that came with the program.  Throws ConfigFileNotFound while
/// opening, DosError for any other failure.
ConfigRead readConfiguration(Console con, Files& files, Commands& commands, State& st,
                             const std::string& offered_assembler);

/// Why F10 could not save the settings in `config_file`, in the host's
/// words; empty when it can.
std::string configurationProblem(const Files& files, const std::string& config_file);

/// True when `config_file` on disk is no longer `config_as_read`, what
/// start-up read: another copy of the program (or the user) wrote it
/// meanwhile.
bool configurationChanged(Files& files, const State& st);

/// The file's text for the settings as they stand: the seven lines in their
/// fixed order, each ending in CR LF.
std::string configurationText(const Settings& settings);

/// Closes every file and the port, then writes the settings to
/// `config_file` in the start folder, whatever folder the program is in now;
/// the old file stays whole when the write fails (DosError).
void writeConfiguration(Serial& serial, Files& files, const State& st);

}  // namespace eepgm
