#pragma once
// What `eepgm --help` and `eepgm --version` print, and how the command line
// is told apart from the burn of a file named on it.

#include <string>
#include <vector>

namespace eepgm {

/// What the command line asks for before anything else runs.
enum class CommandLine {
  kProgram,  // the menu, or the burn of a named file (the tail decides)
  kHelp,     // --help: the usage on stdout, status 0
  kVersion,  // --version: the version on stdout, status 0
  kBadOption // another argument starting with "-": the usage on stderr
};

/// Sorts the arguments (without the program's name) by the first that
/// starts with "-"; a file whose name starts with "-" is burnt as
/// `eepgm ./-prog.s19`.
CommandLine classifyCommandLine(const std::vector<std::string>& args);

/// The usage text: the command-line burn, the environment, where the
/// settings are kept, the exit statuses.
std::string usageText();

/// "eepgm 1.0" and a line end.
std::string versionText(const std::string& version);

}  // namespace eepgm
