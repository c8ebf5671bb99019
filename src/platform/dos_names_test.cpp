/*
 * Checks the name rules on fixed texts, with no files or host needed. The split and join cases use
 * the same kinds of folder, with a separator, with only a drive, and with none.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

namespace eepgm {
namespace {

TEST(DosNames, WildcardsMatchWithoutRegardToCase) {
  EXPECT_TRUE(wildcardMatch("pr*.asm", "Prog.ASM"));
  EXPECT_TRUE(wildcardMatch("*", "x"));
  EXPECT_TRUE(wildcardMatch("p?og.*", "prog.s19"));
  // The first star covers "a" and the second "b.c", so a name with several dots still matches.
  EXPECT_TRUE(wildcardMatch("*.*", "a.b.c"));
  EXPECT_FALSE(wildcardMatch("pr*.asm", "prog.s19"));
  // "?" must use up one character, so unlike "*" it cannot match an empty name.
  EXPECT_FALSE(wildcardMatch("?", ""));
}

TEST(DosNames, AFolderAndAFileAreSplitAndJoinedAtEitherSeparator) {
  struct Case {
    std::string_view name, folder, file;
  };
  const Case cases[] = {
      {"\\WORK\\prog.s19", "\\WORK\\", "prog.s19"},
      {"lab/boards/prog.s19", "lab/boards/", "prog.s19"},
      {"A:prog.s19", "A:", "prog.s19"},
      {"prog.s19", "", "prog.s19"},
      {"\\WORK\\", "\\WORK\\", ""},
  };
  for (const Case& c : cases) {
    const auto [folder, file] = splitDosName(c.name);
    EXPECT_EQ(folder, c.folder) << c.name;
    EXPECT_EQ(file, c.file) << c.name;
  }
  // A separator goes between them only where the folder lacks one, and it
  // is the kind the folder uses.
  EXPECT_EQ(inFolder("\\WORK", "prog"), "\\WORK\\prog");
  EXPECT_EQ(inFolder("\\WORK\\", "prog"), "\\WORK\\prog");
  EXPECT_EQ(inFolder("/x", "prog"), "/x/prog");
  EXPECT_EQ(inFolder("A:", "prog"), "A:prog");
  // With no folder the name stays bare; a separator in front would turn it into a name in the root
  // folder.
  EXPECT_EQ(inFolder("", "prog"), "prog");
}

TEST(DosNames, CaseBlindMatchesAreSorted) {
  const std::vector<std::string> names = {"prog.S19", "other", "PROG.s19", "prog.s1"};
  // "prog.s1" has a different length and is left out, and "PROG.s19" comes first because "P" sorts
  // before "p".
  EXPECT_EQ(caseBlindMatches(names, "Prog.S19"),
            (std::vector<std::string>{"PROG.s19", "prog.S19"}));
  EXPECT_TRUE(caseBlindMatches(names, "prog").empty());
}

}  // namespace
}  // namespace eepgm
