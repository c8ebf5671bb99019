/*
 * Sorts sample command lines into a burn, a usage request, a version request or a refused option,
 * then checks the texts written for them. The file check goes into readCommandLine as a function,
 * so no file has to exist on disk. The refusal and version texts are compared whole, while the
 * usage is only searched for its exit statuses.
 */
#include "shell/usage.h"

#include <gtest/gtest.h>

namespace eepgm {
namespace {

TEST(CommandLineOptions, OptionsAreToldFromTheBurnOfANamedFile) {
  // The files that are there.
  const auto is_file = [](const std::string& name) {
    // "--help" counts as a file here to show that the option wins over a file of that name; "-v"
    // shows that being a file is not enough without ".s19" or ".hex" in the name.
    return name == "-prog.s19" || name == "--help" || name == "-v";
  };
  using Words = std::vector<std::string>;
  struct Case {
    Words args;
    CommandLine expected;
    std::string option;  // the one refused
    Words words;         // the tail's
  };
  const Case cases[] = {
      {{}, CommandLine::kProgram, "", {}},
      {{"prog.s19"}, CommandLine::kProgram, "", {"prog.s19"}},
      {{"./-prog.s19"}, CommandLine::kProgram, "", {"./-prog.s19"}},
      {{"--help"}, CommandLine::kHelp, "", {}},
      {{"-h"}, CommandLine::kHelp, "", {}},
      {{"prog.s19", "--help"}, CommandLine::kHelp, "", {}},
      {{"--version"}, CommandLine::kVersion, "", {}},
      {{"--verbose"}, CommandLine::kBadOption, "--verbose", {}},
      {{"prog.s19", "--bogus"}, CommandLine::kBadOption, "--bogus", {}},
      {{"-"}, CommandLine::kBadOption, "-", {}},
      // A name that starts with "-": the file there, burnt.
      {{"-prog.s19"}, CommandLine::kProgram, "", {"-prog.s19"}},
      {{"-other.s19"}, CommandLine::kBadOption, "-other.s19", {}},
      // A file there that the burn would not take is still no option.
      {{"-v"}, CommandLine::kBadOption, "-v", {}},
      // "--" ends the options; it is no word of the tail.
      {{"--", "-other.s19"}, CommandLine::kProgram, "", {"-other.s19"}},
      {{"--", "--help"}, CommandLine::kProgram, "", {"--help"}},
      {{"--", "--", "x"}, CommandLine::kProgram, "", {"--", "x"}},
      {{"a", "--", "-b.hex"}, CommandLine::kProgram, "", {"a", "-b.hex"}},
  };
  for (const Case& c : cases) {
    std::string joined;
    // The brackets keep the word boundaries visible in a failure: {"a", "--"} reads "[a][--]".
    for (const std::string& a : c.args) joined += "[" + a + "]";
    const CommandLineRead read = readCommandLine(c.args, is_file);
    EXPECT_EQ(read.kind, c.expected) << joined;
    EXPECT_EQ(read.option, c.option) << joined;
    EXPECT_EQ(read.words, c.words) << joined;
  }
}

TEST(CommandLineOptions, ARefusedOptionIsNamedFirst) {
  EXPECT_EQ(badOptionText("--bogus"), "eepgm: unknown option --bogus\n");
  // The upper-case ".S19" still earns the second line, which "--bogus" does not get.
  EXPECT_EQ(badOptionText("-x.S19"),
            "eepgm: unknown option -x.S19\n"
            "eepgm: nor is it a file here; after \"--\" every name is a file: eepgm -- -x.S19\n");
}

TEST(CommandLineOptions, TheUsageGivesEveryExitStatus) {
  const std::string usage = usageText();
  // The line end and the two spaces tie each match to the start of a line, so the same digit
  // elsewhere in the usage does not count.
  for (const char* status : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4 ", "\n  128+n"})
    EXPECT_NE(usage.find(status), std::string::npos) << status;
  EXPECT_EQ(versionText("2.4"), "eepgm 2.4\n");
}

}  // namespace
}  // namespace eepgm
