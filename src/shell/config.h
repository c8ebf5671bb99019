#pragma once
// The configuration file: seven settings, one a line, each line a key
// followed directly by its value, read once at start-up and written back only
// when the user leaves the program with F10.

#include "state/context.h"
#include "platform/errors.h"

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
/// settings: creates it empty when missing (and the folder lets it), shows
/// help section 0 on a first run.  On a first run (a new or empty file, or
/// one that gives no setting a value) `assembler` becomes
/// `offered_assembler` when that is not empty: the wrapper that came with
/// the program.  Throws ConfigFileNotFound while opening, DosError for any
/// other failure.
ConfigRead readConfiguration(Context& ctx, const std::string& offered_assembler);

/// Why F10 could not save the settings, in the host's words; empty when it
/// can.
std::string configurationProblem(Context& ctx);

/// True when the file on disk is no longer what start-up read: another copy
/// of the program (or the user) wrote it meanwhile.
bool configurationChanged(Context& ctx);

/// The file's text for the settings as they stand: the seven lines in their
/// fixed order, each ending in CR LF.
std::string configurationText(const Settings& settings);

/// Writes the settings to `config_file` in the start folder, whatever folder
/// the program is in now; the old file stays whole when the write fails
/// (DosError).
void writeConfiguration(Context& ctx);

}  // namespace eepgm
