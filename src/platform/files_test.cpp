#include "platform/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/errors.h"
#include "support/test_platform.h"

namespace eepgm {
namespace {

using test::TestMachine;

int errorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const DosError& e) {
    return e.number();
  }
  return 0;
}

TEST(Files, DosNamesMapWithBothSeparatorsDrivesAndCaseBlindLookup) {
  TestMachine m;
  m.writeFile("Work/Sub/prog.s19", "x");
  m.writeFile("d/drive.txt", "y");
  Files& f = *m.files;
  const std::string root = m.root();
  EXPECT_EQ(f.hostPath("\\WORK\\SUB\\PROG.S19"), root + "/Work/Sub/prog.s19");
  EXPECT_EQ(f.hostPath("work/sub\\Prog.S19"), root + "/Work/Sub/prog.s19");
  EXPECT_EQ(f.hostPath("\\WORK\\new.txt"), root + "/Work/new.txt");
  EXPECT_EQ(f.hostPath("\\WORK\\"), root + "/Work/");
  EXPECT_EQ(f.hostPath("C:\\WORK"), root + "/Work");
  ::setenv("EEPGM_DRIVE_Q", (root + "/d").c_str(), 1);
  EXPECT_EQ(f.hostPath("q:DRIVE.TXT"), root + "/d/drive.txt");
  EXPECT_EQ(f.hostPath("Q:\\DRIVE.TXT"), root + "/d/drive.txt");
  ::unsetenv("EEPGM_DRIVE_Q");
  f.changeDir("\\work");
  EXPECT_EQ(f.hostPath("SUB\\PROG.S19"), root + "/Work/Sub/prog.s19");
  EXPECT_EQ(errorOf([&] { f.changeDir("\\nowhere"); }), dos::kPathNotFound);
}

TEST(Files, ALongLineIsReadInPiecesWithTheSameLineEnds) {
  TestMachine m;
  m.writeFile("t.txt", "abcdefg\r\nxy\rz\n\nlast");
  Files& f = *m.files;
  Files::Handle h = f.openRead("t.txt");
  EXPECT_EQ(f.size(h), 19);
  std::vector<std::pair<std::string, bool>> pieces;
  while (!f.eof(h)) {
    std::string part;
    bool ended = f.readLinePart(h, part, 3);
    pieces.push_back({part, ended});
  }
  EXPECT_EQ(f.position(h), 19);
  const std::vector<std::pair<std::string, bool>> want = {
      {"abc", false}, {"def", false}, {"g", true}, {"xy", true},
      {"z", true},    {"", true},     {"las", false}, {"t", true}};
  EXPECT_EQ(pieces, want);
}

TEST(Files, LinesEndInCrLfLfOrCrAndReadingPastTheEndFails) {
  TestMachine m;
  m.writeFile("t.txt", "one\r\ntwo\nthree\rfour");
  Files& f = *m.files;
  Files::Handle h = f.openRead("T.TXT");
  std::vector<std::string> lines;
  while (!f.eof(h)) lines.push_back(f.readLine(h));
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(errorOf([&] { f.readLine(h); }), dos::kInputPastEnd);
}

TEST(Files, HostFailuresBecomeDosNumbers) {
  TestMachine m;
  m.writeFile("dir/x", "");
  Files& f = *m.files;
  EXPECT_EQ(errorOf([&] { f.openRead("missing.s19"); }), dos::kFileNotFound);
  EXPECT_EQ(errorOf([&] { f.openRead("\\nofolder\\x.s19"); }), dos::kPathNotFound);
  EXPECT_EQ(errorOf([&] { f.openWrite("\\nofolder\\x.s19"); }), dos::kPathNotFound);
  EXPECT_EQ(errorOf([&] { f.openRead("dir"); }), dos::kPathFileAccessError);
  EXPECT_EQ(errorOf([&] { f.remove("missing"); }), dos::kFileNotFound);
  try {
    f.openRead("missing.s19");
  } catch (const DosError& e) {
    EXPECT_NE(e.reason().find("missing.s19: No such file"), std::string::npos) << e.reason();
  }
}

TEST(Files, CloseAllClosesEveryFileAndWritesReachTheDisk) {
  TestMachine m;
  Files& f = *m.files;
  Files::Handle w = f.openWrite("out.txt");
  f.write(w, "abc\r\n");
  Files::Handle a = f.openAppend("log.txt");
  f.write(a, "x");
  EXPECT_EQ(f.openCount(), 2u);
  f.closeAll();
  EXPECT_EQ(f.openCount(), 0u);
  EXPECT_EQ(m.readFile("out.txt"), "abc\r\n");
  EXPECT_EQ(errorOf([&] { f.write(w, "late"); }), dos::kBadFileNameOrNumber);
  for (std::size_t i = 0; i < Files::kMaxOpen; ++i) f.openAppend("log.txt");
  EXPECT_EQ(errorOf([&] { f.openAppend("log.txt"); }), dos::kTooManyFiles);
  f.closeAll();
}

TEST(Files, ReplaceLeavesTheNewFileOrTheOldOneWhole) {
  TestMachine m;
  m.writeFile("config.KX", "old\r\n");
  Files& f = *m.files;
  f.replace("CONFIG.KX", "new\r\n");
  EXPECT_EQ(m.readFile("config.KX"), "new\r\n");
  EXPECT_EQ(errorOf([&] { f.replace("\\nofolder\\config.KX", "x"); }), dos::kPathNotFound);
  EXPECT_EQ(m.readFile("config.KX"), "new\r\n");
}

TEST(Files, WildcardsMatchWithoutRegardToCase) {
  EXPECT_TRUE(wildcardMatch("pr*.asm", "Prog.ASM"));
  EXPECT_TRUE(wildcardMatch("*", "x"));
  EXPECT_TRUE(wildcardMatch("p?og.*", "prog.s19"));
  EXPECT_FALSE(wildcardMatch("pr*.asm", "prog.s19"));
  EXPECT_FALSE(wildcardMatch("?", ""));
}

}  // namespace
}  // namespace eepgm
