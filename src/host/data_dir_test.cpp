/*
 * Checks the order in which the data folder and the assembler wrapper are searched for, at three
 * levels. Tables of made-up program paths use a set of strings in place of the disk; a temporary
 * tree exercises real marker files; and the running test binary looks up its own files. The last
 * of these passes only when the binary runs from a place where the repository's data and tools
 * folders can be found.
 */
#include "host/data_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace eepgm {
namespace {

TEST(DataDir, AnInstallIsFoundBeforeTheBuildTreeAndNothingElse) {
  struct Case {
    const char* exe;
    std::set<std::string> folders_with_help;
    const char* expected;
  };
  // Expected paths keep their "..", since findDataDir returns the candidate as it was built. In
  // the third case both folders hold the help file and share wins; in the last, a path with no
  // slash gives "" before the set is ever asked.
  const Case cases[] = {
      {"/opt/eepgm/bin/eepgm",
       {"/opt/eepgm/bin/../share/eepgm/"},
       "/opt/eepgm/bin/../share/eepgm/"},
      {"/src/eepgm/build/eepgm", {"/src/eepgm/build/../data/"}, "/src/eepgm/build/../data/"},
      {"/usr/bin/eepgm",
       {"/usr/bin/../share/eepgm/", "/usr/bin/../data/"},
       "/usr/bin/../share/eepgm/"},
      {"/usr/bin/eepgm", {}, ""},
      {"eepgm", {"../share/eepgm/"}, ""},
  };
  for (const Case& c : cases) {
    const std::string got = findDataDir(
        c.exe, [&](const std::string& folder) { return c.folders_with_help.count(folder) > 0; });
    EXPECT_EQ(got, c.expected) << c.exe;
  }
}

TEST(DataDir, ABuildFolderAnywhereFindsTheFolderItsMarkerNames) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's tree.
  const fs::path root =
      fs::temp_directory_path() / ("eepgm-data-dir-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path build = root / "elsewhere" / "b";
  const fs::path data = root / "src" / "data";
  fs::create_directories(build);
  fs::create_directories(data);
  fs::create_directories(root / "src" / "tools");
  std::ofstream(data / "eepgm.hlp") << "help\n";
  std::ofstream(root / "src" / "tools" / "eepgm-asm") << "#!/bin/sh\n";
  const std::string exe = (build / "eepgm").string();
  const auto real_help = [](const std::string& folder) { return fs::exists(folder + "eepgm.hlp"); };
  // Existence is enough here, so the script written above needs no execute bit.
  const auto real_program = [](const std::string& path) { return fs::exists(path); };

  // No marker: the build folder is not at the repository's top, so nothing.
  EXPECT_EQ(findDataDir(exe, real_help), "");
  EXPECT_EQ(findAssemblerWrapper(exe, real_program), "");

  // The marker as CMake writes it (a line end), and without one.
  for (const char* end : {"\n", ""}) {
    // The temporary stream truncates the old marker and closes at the end of the statement, so the
    // lookups below read the complete new text.
    std::ofstream(build / kDataMarker) << data.string() << end;
    EXPECT_EQ(findDataDir(exe, real_help), data.string() + "/");
    // The wrapper is found as "src/data/../tools/eepgm-asm" under the root, hence the normalising
    // before the comparison.
    EXPECT_EQ(fs::path(findAssemblerWrapper(exe, real_program)).lexically_normal(),
              root / "src" / "tools" / "eepgm-asm");
  }

  // A marker naming a folder without the help file, or nothing, finds nothing.
  std::ofstream(build / kDataMarker) << (root / "gone").string() << "\n";
  EXPECT_EQ(findDataDir(exe, real_help), "");
  // The first line is empty, so the marker counts as absent, and "elsewhere/data", the last
  // candidate, does not exist.
  std::ofstream(build / kDataMarker) << "\n";
  EXPECT_EQ(findDataDir(exe, real_help), "");
  EXPECT_EQ(findAssemblerWrapper(exe, real_program), "");

  // An install beside the build folder is still found first.
  std::ofstream(build / kDataMarker) << data.string() << "\n";
  fs::create_directories(root / "elsewhere" / "share" / "eepgm");
  std::ofstream(root / "elsewhere" / "share" / "eepgm" / "eepgm.hlp") << "help\n";
  // The marker is valid again at this point, so both candidates hold a help file and only their
  // order decides.
  EXPECT_EQ(findDataDir(exe, real_help), (build / "../share/eepgm/").string());
  fs::remove_all(root);
}

TEST(DataDir, TheBuiltProgramFindsTheRepositorysDataFolder) {
  // The test binary sits in the build folder beside the program.
  const std::string found = installedDataDir();
  ASSERT_FALSE(found.empty());
  EXPECT_TRUE(found.ends_with("/data/")) << found;
  // No ".." may remain, because installedDataDir tidies its result, unlike findDataDir.
  EXPECT_EQ(found.find(".."), std::string::npos) << found;
}

TEST(DataDir, TheAssemblerWrapperIsTheInstalledOneOrTheRepositorys) {
  struct Case {
    const char* exe;
    std::set<std::string> programs;
    const char* expected;
  };
  // The first case offers both wrappers, and the one in the program's own folder has to win.
  const Case cases[] = {
      {"/opt/e/bin/eepgm",
       {"/opt/e/bin/eepgm-asm", "/opt/e/bin/../tools/eepgm-asm"},
       "/opt/e/bin/eepgm-asm"},
      {"/src/e/build/eepgm",
       {"/src/e/build/../tools/eepgm-asm"},
       "/src/e/build/../tools/eepgm-asm"},
      {"/usr/bin/eepgm", {}, ""},
  };
  for (const Case& c : cases) {
    const std::string got = findAssemblerWrapper(
        c.exe, [&](const std::string& path) { return c.programs.count(path) > 0; });
    EXPECT_EQ(got, c.expected) << c.exe;
  }
  // The test binary sits in the build folder, and the wrapper in the
  // repository's tools/.
  const std::string built = installedAssemblerWrapper();
  // The lookup asks access() for X_OK, so the repository's script must be executable for this to
  // hold.
  EXPECT_TRUE(built.ends_with("/tools/eepgm-asm")) << built;
  EXPECT_EQ(built.find(".."), std::string::npos) << built;
}

}  // namespace
}  // namespace eepgm
