#pragma once
// Where the files that ship with the program (the help file, the board's
// test program, the samples) are found: beside the program's own real path,
// so that an install under any prefix works, and a build folder finds the
// repository's data/ folder through the marker CMake writes into it.

#include <functional>
#include <string>
#include <string_view>

namespace eepgm {

/// The marker a build folder holds, written when CMake configures it: one
/// line, the repository's data folder, so that a program run from a build
/// folder anywhere finds the repository's files.
inline constexpr const char kDataMarker[] = "eepgm-data-dir";

/// The folder the marker beside a program at `exe_path` names, ending in
/// "/"; "" when there is no marker (an install) or it names nothing.
std::string markedDataDir(std::string_view exe_path);

/// The data folder for a program at `exe_path` (a real path): the first of
/// EXE_DIR/../share/eepgm (an install), the folder EXE_DIR's marker names (a
/// build folder) and EXE_DIR/../data (a build folder at the repository's
/// top) that holds the help file, as `has_help_file` tells for a folder; ""
/// when none does.  The result ends in "/".
std::string findDataDir(std::string_view exe_path,
                        const std::function<bool(const std::string& folder)>& has_help_file);

/// The data folder of this running program, from /proc/self/exe; "" when
/// none is found.
std::string installedDataDir();

/// The assembler wrapper that comes with a program at `exe_path` (a real
/// path): the first of EXE_DIR/eepgm-asm (an install), tools/eepgm-asm
/// beside the data folder EXE_DIR's marker names (a build folder) and
/// EXE_DIR/../tools/eepgm-asm (a build folder at the repository's top) that
/// `is_program` accepts; "" when none.
std::string findAssemblerWrapper(std::string_view exe_path,
                                 const std::function<bool(const std::string& path)>& is_program);

/// The assembler wrapper beside this running program; "" when there is
/// none.
std::string installedAssemblerWrapper();

}  // namespace eepgm
