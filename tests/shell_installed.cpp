// The program started in a folder that holds none of the files it ships:
// the help file and the board check's test program come from the installed
// data folder, and a first run offers the assembler wrapper that came with
// the program.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/keys.h"
#include "shell/program.h"
#include "state/version.h"
#include "support/byte_text.h"
#include "support/scenario.h"

namespace eepgm::test {
namespace {

const std::string kF10 = key::extended(key::kF10);
const char* kInstalled = "\\inst\\share\\eepgm\\";
const char* kWrapper = "/inst/bin/eepgm-asm";

// An installed data folder with a help file of one line a section and the
// real test program; the start folder (the root) holds nothing else.
void install(TestMachine& m) {
  m.writeFile("inst/share/eepgm/eepgm.hlp",
              "0\r\n 1 installed first run help\r\n1\r\n 1 installed main menu help\r\n");
  m.writeFile("inst/share/eepgm/KXTEST.s19", readText(EEPGM_SOURCE_DIR "/data/KXTEST.s19"));
  m.files->setShippedFolder(kInstalled);
  m.offered_assembler = kWrapper;
}

std::set<std::string> startFolder(const TestMachine& m) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(m.root()))
    names.insert(e.path().filename().string());
  return names;
}

TEST(Installed, AnEmptyStartFolderUsesTheInstalledHelpAndTestProgramAndOffersTheWrapper) {
  TestMachine m;
  install(m);
  leaveHelp(m.script, "installed first run help");
  m.script.when(20, kMainMenuPrompt);
  m.script.key("?");
  leaveHelp(m.script, "installed main menu help");
  m.script.when(20, kMainMenuPrompt);
  m.script.key("1");
  m.script.when(0, "Test program loaded and running");
  m.script.key(" ");
  quit(m.script);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  EXPECT_EQ(r.status, exit_status::kOk);
  EXPECT_NE(m.readFile("config.KX").find(std::string("assembler=") + kWrapper + "\r\n"),
            std::string::npos)
      << m.readFile("config.KX");
  EXPECT_EQ(startFolder(m), (std::set<std::string>{"config.KX", "inst"}));
  // The installed files are only read.
  EXPECT_EQ(m.readFile("inst/share/eepgm/KXTEST.s19"),
            readText(EEPGM_SOURCE_DIR "/data/KXTEST.s19"));
}

TEST(Installed, TheWrapperIsOfferedOnlyOnAFirstRun) {
  struct Case {
    const char* config;  // nullptr: no file
    const char* assembler;
  };
  const Case cases[] = {
      {nullptr, kWrapper},
      {"", kWrapper},
      {"assembler=\r\nwp=\r\n", kWrapper},  // no setting has a value
      {"wp=edit\r\n", ""},                  // the user's settings, assembler empty
      {"assembler=my-asm\r\n", "my-asm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config ? c.config : "no file");
    TestMachine m;
    install(m);
    if (c.config) m.writeFile("config.KX", c.config);
    const bool first_run = std::string(c.assembler) == kWrapper;
    if (first_run) leaveHelp(m.script, "installed first run help");
    // A file with lines but no setting is read, and the notice follows.
    if (c.config && *c.config) {
      m.script.when(2, "EEPGM.EXE V" + std::string(kProgramVersion));
      m.script.key(" ");
    }
    quit(m.script);
    RunResult r = runProgram(m);
    ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
    // What the run took is what F10 saved.
    EXPECT_NE(m.readFile("config.KX").find(std::string("\r\nassembler=") + c.assembler + "\r\n"),
              std::string::npos)
        << m.readFile("config.KX");
  }
}

TEST(Installed, TheSettingsAndTheStartFolderComeBeforeTheInstalledFiles) {
  TestMachine m;
  install(m);
  m.writeFile("config.KX", "subdir=WORK\\\r\n");
  m.writeFile("WORK/other", "");
  m.writeFile("eepgm.hlp", "1\r\n 1 the start folder's help\r\n");
  // A test program in the start folder that the chip never answers: the
  // board check reports it, so it was the one loaded.
  m.writeFile("KXTEST.s19", "S1040080FF7C\r\nS9030000FC\r\n");
  m.script.when(2, "EEPGM.EXE V" + std::string(kProgramVersion));
  m.script.key(" ");
  m.script.when(20, kMainMenuPrompt);
  m.script.key("?");
  leaveHelp(m.script, "the start folder's help");
  m.script.when(20, kMainMenuPrompt);
  m.script.key("1");
  m.script.when(0, "Test program not running");
  m.script.key(" ");
  quit(m.script);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
}

TEST(Installed, AHelpFolderThatDoesNotExistIsStillReported) {
  TestMachine m;
  install(m);
  m.writeFile("config.KX", "help directory=\\NOWHERE\\\r\n");
  m.script.when(2, "EEPGM.EXE V" + std::string(kProgramVersion));
  m.script.key(" ");
  m.script.when(20, kMainMenuPrompt);
  m.script.key("?");
  m.script.when(0, "NOWHERE");
  m.script.key(" ");
  quit(m.script);
  RunResult r = runProgram(m);
  ASSERT_TRUE(r.ended) << r.why << "\n" << m.screenDump();
  EXPECT_EQ(r.status, exit_status::kOk);
}

}  // namespace
}  // namespace eepgm::test
