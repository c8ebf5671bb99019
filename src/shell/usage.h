#pragma once
// What `eepgm --help` and `eepgm --version` print, and how the command line
// is told apart from the burn of a file named on it.

#include <functional>
#include <string>
#include <vector>

namespace eepgm {

/// What the command line asks for before anything else runs.
enum class CommandLine {
  kProgram,   // the menu, or the burn of a named file (the tail decides)
  kHelp,      // --help: the usage on stdout, status 0
  kVersion,   // --version: the version on stdout, status 0
  kBadOption  // another argument starting with "-": named, with the usage, on stderr
};

/// The command line as read.
struct CommandLineRead {
  CommandLine kind = CommandLine::kProgram;
  std::string option;              // kBadOption: the argument refused
  std::vector<std::string> words;  // kProgram: the words of the tail, "--" left out
};

/// Reads the arguments (without the program's name).  "--help" (or "-h")
/// and "--version" are answered wherever they stand before a "--"; "--"
/// ends the options, so that what follows it is the tail's whatever it
/// starts with (`eepgm -- -prog.s19`).  Another argument that starts with
/// "-" is refused, unless it holds ".s19" or ".hex" (in any letter case)
/// and `is_file` says that it names a file: then it is the file to burn,
/// as `eepgm -prog.s19` asks.  A name that the burn would not take stays an
/// unknown option even where such a file is, so that a mistyped option
/// never starts the menu.
CommandLineRead readCommandLine(const std::vector<std::string>& args,
                                const std::function<bool(const std::string&)>& is_file);

/// What eepgm writes on stderr, before the usage, for an option it refuses:
/// "eepgm: unknown option OPTION", and for a name of a file to burn, how
/// such a name is given.
std::string badOptionText(const std::string& option);

/// The usage text: the command-line burn, the environment, where the
/// settings are kept, the exit statuses.
std::string usageText();

/// "eepgm VERSION" and a line end.
std::string versionText(const std::string& version);

}  // namespace eepgm
