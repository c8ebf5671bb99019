#pragma once
// Where the files that ship with the program (the help file, the board's
// test program, the samples) are found: beside the program's own real path,
// so that an install under any prefix works and the build tree finds the
// repository's data/ folder.

#include <functional>
#include <string>
#include <string_view>

namespace eepgm {

/// The data folder for a program at `exe_path` (a real path): the first of
/// EXE_DIR/../share/eepgm (an install) and EXE_DIR/../data (the build tree,
/// build/ at the repository's top) that holds the help file, as
/// `has_help_file` tells for a folder; "" when neither does.  The result
/// ends in "/".
std::string findDataDir(std::string_view exe_path,
                        const std::function<bool(const std::string& folder)>& has_help_file);

/// The data folder of this running program, from /proc/self/exe; "" when
/// none is found.
std::string installedDataDir();

/// The assembler wrapper that comes with a program at `exe_path` (a real
/// path): the first of EXE_DIR/eepgm-asm (an install) and
/// EXE_DIR/../tools/eepgm-asm (the build tree) that `is_program` accepts;
/// "" when neither.
std::string findAssemblerWrapper(std::string_view exe_path,
                                 const std::function<bool(const std::string& path)>& is_program);

/// The assembler wrapper beside this running program; "" when there is
/// none.
std::string installedAssemblerWrapper();

}  // namespace eepgm
