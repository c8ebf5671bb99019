/*
 * Checks the sorting of arguments against a table, then looks for the exit-status rows in the
 * usage text and compares the version text whole.
 */
#include "shell/usage.h"

#include <gtest/gtest.h>

namespace eepgm {
namespace {

TEST(CommandLineOptions, OptionsAreToldFromTheBurnOfANamedFile) {
  struct Case {
    std::vector<std::string> args;
    CommandLine expected;
  };
  const Case cases[] = {
      {{}, CommandLine::kProgram},
      {{"prog.s19"}, CommandLine::kProgram},
      {{"./-prog.s19"}, CommandLine::kProgram},
      {{"--help"}, CommandLine::kHelp},
      {{"-h"}, CommandLine::kHelp},
      {{"prog.s19", "--help"}, CommandLine::kHelp},
      {{"--version"}, CommandLine::kVersion},
      {{"--verbose"}, CommandLine::kBadOption},
      {{"-prog.s19"}, CommandLine::kBadOption},
      {{"-"}, CommandLine::kBadOption},
  };
  for (const Case& c : cases) {
    std::string joined;
    // Brackets keep the arguments apart in a failure message, as in [prog.s19][--help]; the empty
    // list leaves the text empty.
    for (const std::string& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(classifyCommandLine(c.args), c.expected) << joined;
  }
}

TEST(CommandLineOptions, TheUsageGivesEveryExitStatus) {
  const std::string usage = usageText();
  // The line end and two spaces tie each status to the start of a row, and the space after "1"
  // keeps it from matching the row of "128+n".
  for (const char* status : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4 ", "\n  128+n"})
    EXPECT_NE(usage.find(status), std::string::npos) << status;
  EXPECT_EQ(versionText("1.0"), "eepgm 1.0\n");
}

}  // namespace
}  // namespace eepgm
