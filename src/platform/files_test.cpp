/*
 * Exercises Files on a real host folder, so that links, FIFOs, modes and owners behave as the
 * system makes them. Each test sets up its own TestHost, puts files below its root and drives the
 * Files object that comes with it, or builds another where the start folder has to lie below the
 * root. Expected failures are mostly reduced to their DOS number by errorOf; where the reason or
 * the subject counts, the test catches the exception itself. Environment variables belong to the
 * whole process, so the tests that set them also put them back.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/errors.h"
#include "support/test_host.h"

namespace eepgm {
namespace {

using test::TestHost;

// Gives 0 when fn returns normally, which equals none of the dos constants, so an unexpected
// success cannot pass for a failure. Exceptions of other types go through to the test framework.
int errorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const DosError& e) {
    return e.number();
  }
  return 0;
}

TEST(Files, DosNamesMapWithBothSeparatorsDrivesAndCaseBlindLookup) {
  TestHost m;
  m.writeFile("Work/Sub/prog.s19", "x");
  m.writeFile("d/drive.txt", "y");
  Files& f = *m.files;
  const std::string root = m.root();
  EXPECT_EQ(f.hostPath("\\WORK\\SUB\\PROG.S19"), root + "/Work/Sub/prog.s19");
  EXPECT_EQ(f.hostPath("work/sub\\Prog.S19"), root + "/Work/Sub/prog.s19");
  // The file does not exist, so its own spelling is kept while the folder above it still takes the
  // host's letters.
  EXPECT_EQ(f.hostPath("\\WORK\\new.txt"), root + "/Work/new.txt");
  EXPECT_EQ(f.hostPath("\\WORK\\"), root + "/Work/");
  // Relies on EEPGM_DRIVE_C being unset, which makes the drive start at the root.
  EXPECT_EQ(f.hostPath("C:\\WORK"), root + "/Work");
  ::setenv("EEPGM_DRIVE_Q", (root + "/d").c_str(), 1);
  // The small drive letter must find the variable with the capital Q, and the next line shows that
  // a separator after the colon changes nothing.
  EXPECT_EQ(f.hostPath("q:DRIVE.TXT"), root + "/d/drive.txt");
  EXPECT_EQ(f.hostPath("Q:\\DRIVE.TXT"), root + "/d/drive.txt");
  ::unsetenv("EEPGM_DRIVE_Q");
  f.changeDir("\\work");
  // A relative name now starts at the folder as the host spells it, although it was entered as
  // "\work".
  EXPECT_EQ(f.hostPath("SUB\\PROG.S19"), root + "/Work/Sub/prog.s19");
  EXPECT_EQ(errorOf([&] { f.changeDir("\\nowhere"); }), dos::kPathNotFound);
}

TEST(Files, ALongLineIsReadInPiecesWithTheSameLineEnds) {
  TestHost m;
  m.writeFile("t.txt", "abcdefg\r\nxy\rz\n\nlast");
  Files& f = *m.files;
  Files::Handle h = f.openRead("t.txt");
  // 9 bytes up to the first LF, 3 for "xy" and its CR, 2 for "z" and its LF, 1 for the empty line
  // and 4 for "last".
  EXPECT_EQ(f.size(h), 19);
  std::vector<std::pair<std::string, bool>> pieces;
  // eof has to end the loop: at the end of the file readLinePart only returns true with an empty
  // piece, again and again.
  while (!f.eof(h)) {
    std::string part;
    bool ended = f.readLinePart(h, part, 3);
    pieces.push_back({part, ended});
  }
  // "abcdefg" takes three pieces of at most 3, and its CR LF counts as one end. The empty line
  // gives an empty piece with true, and the file's end closes "last" just as a line end would.
  const std::vector<std::pair<std::string, bool>> want = {
      {"abc", false}, {"def", false}, {"g", true},    {"xy", true},
      {"z", true},    {"", true},     {"las", false}, {"t", true}};
  EXPECT_EQ(pieces, want);
}

TEST(Files, LinesEndInCrLfLfOrCrAndReadingPastTheEndFails) {
  TestHost m;
  m.writeFile("t.txt", "one\r\ntwo\nthree\rfour");
  Files& f = *m.files;
  Files::Handle h = f.openRead("T.TXT");
  std::vector<std::string> lines;
  while (!f.eof(h)) lines.push_back(f.readLine(h));
  // Were CR LF taken as two ends, an empty line would follow "one"; "four" shows that a last line
  // needs no line end.
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(errorOf([&] { f.readLine(h); }), dos::kInputPastEnd);
}

TEST(Files, HostFailuresBecomeDosNumbers) {
  TestHost m;
  m.writeFile("dir/x", "");
  Files& f = *m.files;
  // The host words a missing file and a missing folder alike, as the reasons below show, yet DOS
  // has separate numbers for them, 53 and 76.
  EXPECT_EQ(errorOf([&] { f.openRead("missing.s19"); }), dos::kFileNotFound);
  EXPECT_EQ(errorOf([&] { f.openRead("\\nofolder\\x.s19"); }), dos::kPathNotFound);
  EXPECT_EQ(errorOf([&] { f.openAppend("\\nofolder\\x.s19"); }), dos::kPathNotFound);
  EXPECT_EQ(errorOf([&] { f.openRead("dir"); }), dos::kPathFileAccessError);
  EXPECT_EQ(errorOf([&] { f.remove("missing"); }), dos::kFileNotFound);
  // The same call was seen to throw above; here its words and its subject are checked.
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
    // The reason names the first folder that is missing, not the whole path, while the subject
    // keeps the DOS name exactly as it was given.
    EXPECT_EQ(e.reason(), m.root() + "/nofolder: No such file or directory");
    EXPECT_EQ(e.subject(), "\\nofolder\\deeper\\x.s19");
  }
}

TEST(Files, CloseAllClosesEveryFile) {
  TestHost m;
  m.writeFile("in.txt", "abc\r\n");
  Files& f = *m.files;
  Files::Handle r = f.openRead("in.txt");
  // The file is not there yet, so opening it for append has to create it.
  f.openAppend("log.txt");
  EXPECT_EQ(f.openCount(), 2u);
  EXPECT_TRUE(m.fileExists("log.txt"));
  f.closeAll();
  EXPECT_EQ(f.openCount(), 0u);
  // A handle from before closeAll must be refused, not reach a closed stream.
  EXPECT_EQ(errorOf([&] { f.readLine(r); }), dos::kBadFileNameOrNumber);
  // The table was just emptied, so exactly kMaxOpen opens fit, even of the same file; the next one
  // is the sixteenth and fails.
  for (std::size_t i = 0; i < Files::kMaxOpen; ++i) f.openAppend("log.txt");
  EXPECT_EQ(errorOf([&] { f.openAppend("log.txt"); }), dos::kTooManyFiles);
  f.closeAll();
}

TEST(Files, ReplaceLeavesTheNewFileOrTheOldOneWhole) {
  TestHost m;
  m.writeFile("config.KX", "old\r\n");
  Files& f = *m.files;
  // The capitals must find the existing file; a second file under the new spelling would leave the
  // old contents in "config.KX".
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
  // Writing through the planted link would have created its target.
  EXPECT_FALSE(m.fileExists("victim"));
  // The two entries are config.KX and the planted link itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m.root()),
                          std::filesystem::directory_iterator()),
            2);
}

TEST(Files, ReplaceKeepsTheModeOfTheFileItReplaces) {
  TestHost m;
  m.writeFile("config.KX", "old\r\n");
  const std::string path = m.root() + "/config.KX";
  // A mode a new file would not get by itself: a group, and no umask's.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  m.files->replace("config.KX", "new\r\n");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask keeps the permission, set-id and sticky bits and drops the file type, which st_mode
  // also holds.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(m.readFile("config.KX"), "new\r\n");
}

TEST(Files, ReplaceWritesInPlaceWhereTheOwnerCannotBeKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  TestHost m;
  m.writeFile("config.KX", "old\r\n");
  const std::string path = m.root() + "/config.KX";
  ::chmod(m.root().c_str(), 0777);
  ::chmod(path.c_str(), 0666);
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  // Another user may write the file and make files beside it, but a file
  // renamed over it would be that user's.
  pid_t child = ::fork();
  // The child reports through its exit code: 0 for a replace that worked, 1 for a DosError, 2 when
  // it could not change user. It leaves by _exit, so that no destructor or exit handler of the
  // parent's test run is run twice.
  if (child == 0) {
    // The group goes first, since after setuid the process has no right left to change it.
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
  // A file renamed into place would bring its own inode number, so an equal number shows that the
  // old file was written to.
  EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m.root()),
                          std::filesystem::directory_iterator()),
            1);
}

// Needs a host folder that tells letter case apart, since two names here differ in nothing else.
TEST(Files, TheNameAsWrittenFirstAndAChoiceBetweenCaseVariantsIsReported) {
  TestHost m;
  m.writeFile("prog.s19", "small");
  m.writeFile("PROG.S19", "capital");
  m.writeFile("only.S19", "one");
  Files& f = *m.files;
  const std::string root = m.root();
  EXPECT_EQ(f.hostPath("prog.s19"), root + "/prog.s19");
  EXPECT_EQ(f.hostPath("PROG.S19"), root + "/PROG.S19");
  // With a single case variant there is no choice to make, so it is taken.
  EXPECT_EQ(f.hostPath("ONLY.s19"), root + "/only.S19");
  try {
    f.openRead("Prog.s19");
    ADD_FAILURE() << "Prog.s19 opened one of two files";
  } catch (const FileRefused& e) {
    // The message must list both candidates, capitals first.
    EXPECT_NE(e.reason().find("PROG.S19, prog.s19"), std::string::npos) << e.reason();
  }
  // The same ambiguous name gives a plain false here, as isFile catches the refusal.
  EXPECT_FALSE(f.isFile("Prog.s19"));
  EXPECT_EQ(f.openCount(), 0u);
}

TEST(Files, NoRegularFileIsRefusedAtOnce) {
  TestHost m;
  const std::string fifo = m.root() + "/pipe.s19";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::symlink("/dev/zero", (m.root() + "/zero.s19").c_str());
  Files& f = *m.files;
  // One name is a FIFO itself, the other a link to a device, so the refusal must look at what a
  // link leads to.
  for (const char* name : {"pipe.s19", "zero.s19"}) {
    SCOPED_TRACE(name);
    // Each would block in open() or read for ever.
    try {
      f.openRead(name);
      ADD_FAILURE() << "opened";
    } catch (const FileRefused& e) {
      EXPECT_NE(e.reason().find(std::string(name) + ": is a"), std::string::npos) << e.reason();
    }
    EXPECT_THROW(f.openAppend(name), FileRefused);
  }
  EXPECT_EQ(f.openCount(), 0u);
}

TEST(Files, HomeFolderAndNamesOutsideAscii) {
  TestHost m;
  m.writeFile("home/chip/a.s19", "x");
  m.writeFile("caf\xC3\xA9/n\xC3\xBC.s19", "y");  // UTF-8 on the host
  const char* old_home = std::getenv("HOME");
  // Copied because setenv may invalidate the string getenv returned; old_home is afterwards only
  // tested for null.
  std::string saved = old_home ? old_home : "";
  ::setenv("HOME", (m.root() + "/home").c_str(), 1);
  Files& f = *m.files;
  EXPECT_EQ(f.hostPath("~/chip/a.s19"), m.root() + "/home/chip/a.s19");
  EXPECT_EQ(f.hostPath("~\\CHIP\\"), m.root() + "/home/chip/");
  // A "~" that is not the first character is an ordinary part of the name.
  EXPECT_EQ(f.hostPath("x~\\a"), m.root() + "/x~/a");
  if (old_home)
    ::setenv("HOME", saved.c_str(), 1);
  else
    ::unsetenv("HOME");
  // The screen's code page 437 bytes (0x82 e-acute, 0x81 u-umlaut) name the
  // host's UTF-8 file, and the listing shows the host's names so again.
  EXPECT_EQ(f.hostPath("\\caf\x82\\n\x81.s19"), m.root() + "/caf\xC3\xA9/n\xC3\xBC.s19");
  // openRead throws when the lookup fails, so the call is a check in itself; only the ASCII
  // letters differ in case from the host's name.
  f.close(f.openRead("\\CAF\x82\\N\x81.S19"));
  // A name already in UTF-8 (a host path, a hand-written setting) stays so.
  EXPECT_EQ(f.hostPath("\\caf\xC3\xA9\\n\xC3\xBC.s19"), m.root() + "/caf\xC3\xA9/n\xC3\xBC.s19");
  // The three-byte character has no place in code page 437, yet the name must still find its file
  // after fromStart.
  m.writeFile("h\xC3\xA9/x\xE6\x97\xA5.s19", "");
  EXPECT_TRUE(f.isFile(f.fromStart("h\xC3\xA9/x\xE6\x97\xA5.s19")));
  auto entries = f.list("\\caf\x82\\*.s19");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "n\x81.s19");
}

TEST(Files, ADataFolderIsTakenFromTheStartFolder) {
  TestHost m;
  m.writeFile("work/a.s19", "x");
  // A folder of the same name also lies below the current directory and would be entered if "work"
  // were taken from there.
  m.writeFile("elsewhere/work/a.s19", "wrong");
  Files& f = *m.files;
  f.changeDir("elsewhere");
  f.enterDataFolder("work\\");
  EXPECT_EQ(f.hostPath("a.s19"), m.root() + "/work/a.s19");
  f.changeDir("\\elsewhere");
  f.enterDataFolder("");
  EXPECT_EQ(f.cwd(), f.startDir());
  EXPECT_THROW(f.enterDataFolder("nowhere"), DosError);
  // The failed call must put the directory back as it was.
  EXPECT_EQ(f.cwd(), f.startDir());
  // The start folder is the root here, so only the leading separator is added; the next name is
  // absolute already and stays unchanged.
  EXPECT_EQ(f.fromStart("work\\a.s19"), "\\work\\a.s19");
  EXPECT_EQ(f.fromStart("\\x\\a.s19"), "\\x\\a.s19");
}

// A name taken from the start folder is shown on the screen (a listing's
// folder, a report's file): it is written with the one separator that the
// name, from the user's setting, uses.
TEST(Files, ANameFromTheStartFolderHasTheSeparatorOfTheName) {
  TestHost m;
  m.writeFile("lab/boards/src/a.s19", "x");
  // Built by hand to get a start folder two levels below the root, so that there is a path to
  // write in front of the name.
  Files f(*m.file_system, m.root(), m.root() + "/lab/boards");
  EXPECT_EQ(f.fromStart("src\\a.s19"), "\\lab\\boards\\src\\a.s19");
  EXPECT_EQ(f.fromStart("src/a.s19"), "/lab/boards/src/a.s19");
  // Without a separator in the name "\" is used, and the wildcard passes through untouched.
  EXPECT_EQ(f.fromStart("a*.s19"), "\\lab\\boards\\a*.s19");
  EXPECT_TRUE(f.isFile(f.fromStart("src/a.s19")));
  EXPECT_TRUE(f.isFile(f.fromStart("src\\a.s19")));
}

TEST(Files, AVeryLargeFileIsWatchedWhileItIsRead) {
  TestHost m;
  // One line of 3 MiB, then short lines for another 2 MiB.
  std::string text(3 << 20, 'x');
  text += "\n";
  // 262144 lines of 8 bytes each make the 2 MiB.
  for (int i = 0; i < (2 << 20) / 8; ++i) text += "S1 abcd\n";
  m.writeFile("big.s19", text);
  Files& f = *m.files;
  int calls = 0;
  bool give_up = false;
  f.setReadWatch([&] {
    ++calls;
    return give_up;
  });
  Files::Handle h = f.openRead("big.s19");
  // The line is cut at 1 MiB although all 3 MiB of it are read, which calls the watch once for
  // each MiB.
  EXPECT_EQ(f.readLine(h).size(), Files::kMaxLine);
  EXPECT_GE(calls, 3);
  while (!f.eof(h)) f.readLine(h);
  // The 2 MiB of short lines add two more calls, as the bytes of separate lines are summed.
  EXPECT_GE(calls, 5);
  f.close(h);
  give_up = true;
  h = f.openRead("big.s19");
  try {
    f.readLine(h);
    ADD_FAILURE() << "read on after the watch gave up";
  } catch (const FileRefused& e) {
    EXPECT_NE(e.reason().find("big.s19: reading given up by ESC"), std::string::npos);
  }
  // Giving up does not close the file, so its handle is still in the table.
  f.closeAll();
}

}  // namespace
}  // namespace eepgm
