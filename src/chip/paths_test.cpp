/*
 * Checks folderOf on plain strings and followLinks on real symbolic links in a temporary folder,
 * covering a chain, an absolute target, a path that is no link and a loop.
 */
#include "chip/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "support/temp_folder.h"

namespace eepgm::chip {
namespace {

TEST(Paths, FolderOf) {
  EXPECT_EQ(folderOf("prog.s19"), ".");
  EXPECT_EQ(folderOf("/prog.s19"), "/");
  EXPECT_EQ(folderOf("/lab/boards/prog.s19"), "/lab/boards");
  EXPECT_EQ(folderOf("boards/prog.s19"), "boards");
}

TEST(Paths, FollowLinksEndsAtTheLastLinkOrSaysELOOP) {
  const test::TempFolder folder("eepgm-paths");
  const std::string dir = folder.path();
  ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0700), 0);
  // eeprom -> sub/hop (relative to the link's folder) -> ../real (relative
  // to sub/) -> nothing yet; "abs" names the end by its absolute path.
  ASSERT_EQ(::symlink("sub/hop", (dir + "/eeprom").c_str()), 0);
  ASSERT_EQ(::symlink("../real", (dir + "/sub/hop").c_str()), 0);
  ASSERT_EQ(::symlink((dir + "/real").c_str(), (dir + "/abs").c_str()), 0);
  ASSERT_EQ(::symlink("b", (dir + "/a").c_str()), 0);
  ASSERT_EQ(::symlink("a", (dir + "/b").c_str()), 0);

  // Starts at a value followLinks does not set on success, so the first 0 shows that it was
  // written.
  int err = -1;
  // Targets are joined as text, so the ".." stays in the result.
  EXPECT_EQ(followLinks(dir + "/eeprom", err), dir + "/sub/../real");
  EXPECT_EQ(err, 0);
  EXPECT_EQ(followLinks(dir + "/abs", err), dir + "/real");
  EXPECT_EQ(err, 0);
  EXPECT_EQ(followLinks(dir + "/plain", err), dir + "/plain") << "no link: the path itself";
  EXPECT_EQ(err, 0);
  const std::string end = followLinks(dir + "/a", err);
  EXPECT_EQ(err, ELOOP);
  // Which of the two links the walk stops at depends on whether the hop limit is even or odd, so
  // either is accepted.
  EXPECT_TRUE(end == dir + "/a" || end == dir + "/b") << end;
}

}  // namespace
}  // namespace eepgm::chip
