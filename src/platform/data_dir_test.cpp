/*
 * Checks the search order with made-up file sets, then runs the installed variants against the
 * real build tree. The table cases need no files on disk, because a set lookup stands in for the
 * access checks. The installed checks depend on the test binary's own location and on the help
 * file and wrapper being there.
 */
#include "platform/data_dir.h"

#include <gtest/gtest.h>

#include <set>

namespace eepgm {
namespace {

TEST(DataDir, AnInstallIsFoundBeforeTheBuildTreeAndNothingElse) {
  struct Case {
    const char* exe;
    // Folders are compared as text, so they must be spelled exactly as the search builds them,
    // with ".." and the final slash.
    std::set<std::string> folders_with_help;
    const char* expected;
  };
  // The order shows in the third case, where both folders qualify and the share one wins. The last
  // has no slash in its path, so the listed folder is never even asked about.
  const Case cases[] = {
      {"/opt/eepgm/bin/eepgm", {"/opt/eepgm/bin/../share/eepgm/"}, "/opt/eepgm/bin/../share/eepgm/"},
      {"/src/eepgm/build/eepgm", {"/src/eepgm/build/../data/"}, "/src/eepgm/build/../data/"},
      {"/usr/bin/eepgm",
       {"/usr/bin/../share/eepgm/", "/usr/bin/../data/"},
       "/usr/bin/../share/eepgm/"},
      {"/usr/bin/eepgm", {}, ""},
      {"eepgm", {"../share/eepgm/"}, ""},
  };
  for (const Case& c : cases) {
    const std::string got = findDataDir(c.exe, [&](const std::string& folder) {
      return c.folders_with_help.count(folder) > 0;
    });
    EXPECT_EQ(got, c.expected) << c.exe;
  }
}

TEST(DataDir, TheBuiltProgramFindsTheRepositorysDataFolder) {
  // The test binary sits in the build folder beside the program.
  const std::string found = installedDataDir();
  // An empty result ends the test here, since the checks below would say nothing useful about it.
  ASSERT_FALSE(found.empty());
  EXPECT_TRUE(found.ends_with("/data/")) << found;
  EXPECT_EQ(found.find(".."), std::string::npos) << found;
}

TEST(DataDir, TheAssemblerWrapperIsTheInstalledOneOrTheRepositorys) {
  struct Case {
    const char* exe;
    std::set<std::string> programs;
    const char* expected;
  };
  // In the first case both wrappers exist and the one beside the program must win.
  const Case cases[] = {
      {"/opt/e/bin/eepgm", {"/opt/e/bin/eepgm-asm", "/opt/e/bin/../tools/eepgm-asm"},
       "/opt/e/bin/eepgm-asm"},
      {"/src/e/build/eepgm", {"/src/e/build/../tools/eepgm-asm"}, "/src/e/build/../tools/eepgm-asm"},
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
  // An empty result fails here too, as it lacks the ending.
  EXPECT_TRUE(built.ends_with("/tools/eepgm-asm")) << built;
  EXPECT_EQ(built.find(".."), std::string::npos) << built;
}

}  // namespace
}  // namespace eepgm
