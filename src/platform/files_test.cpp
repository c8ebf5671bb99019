#include "platform/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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
    EXPECT_EQ(e.subject(), "missing.s19");
  }
  // A missing folder is named, with the reason that it is not there.
  try {
    f.openRead("\\nofolder\\deeper\\x.s19");
  } catch (const DosError& e) {
    EXPECT_EQ(e.reason(), m.root() + "/nofolder: No such file or directory");
    EXPECT_EQ(e.subject(), "\\nofolder\\deeper\\x.s19");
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
  // A link planted where an older program put its temporary file is never
  // followed, and nothing is left beside the file.
  ASSERT_EQ(::symlink((m.root() + "/victim").c_str(),
                      (m.root() + "/config.KX.tmp" + std::to_string(::getpid())).c_str()),
            0);
  f.replace("config.KX", "newer\r\n");
  EXPECT_EQ(m.readFile("config.KX"), "newer\r\n");
  EXPECT_FALSE(m.fileExists("victim"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m.root()),
                          std::filesystem::directory_iterator()),
            2);
}

TEST(Files, ReplaceWritesInPlaceWhereTheOwnerCannotBeKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  TestMachine m;
  m.writeFile("config.KX", "old\r\n");
  const std::string path = m.root() + "/config.KX";
  ::chmod(m.root().c_str(), 0777);
  ::chmod(path.c_str(), 0666);
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  // Another user may write the file and make files beside it, but a file
  // renamed over it would be that user's.
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    try {
      m.files->replace("config.KX", "theirs\r\n");
    } catch (const DosError&) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(m.readFile("config.KX"), "theirs\r\n");
  EXPECT_EQ(after.st_uid, 0u);
  EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m.root()),
                          std::filesystem::directory_iterator()),
            1);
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
