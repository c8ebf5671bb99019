/*
 * Runs commands against a test host and checks what text reaches the shell, what is done without
 * one, and how a long listing is paged. The paging tests queue a script before the run: wait for
 * the prompt, look at the screen, press a key. `shell_texts` holds what went to the shell, so an
 * empty list means nothing did.
 */
#include "platform/commands.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "support/test_host.h"

namespace eepgm {
namespace {

using test::TestHost;

TEST(Commands, UserNamesReachTheShellAsOneQuotedArgument) {
  TestHost m;
  CommandText c("asm ");
  c.path("it's; rm -rf x").raw(" >list");
  EXPECT_EQ(c.dos(), "asm it's; rm -rf x >list");
  // A single quote cannot stand inside a single-quoted shell word, so it becomes '\'': close the
  // word, write an escaped quote, open the word again. The raw tail stays outside the quotes, so
  // the shell still sees a redirection.
  EXPECT_EQ(c.shell(*m.files), "asm '" + m.root() + "/it'\\''s; rm -rf x' >list");
  m.commands->run(c);
  EXPECT_EQ(m.commands->shell_texts, (std::vector<std::string>{c.shell(*m.files)}));
  EXPECT_EQ(m.commands->history(), (std::vector<std::string>{"asm it's; rm -rf x >list"}));
}

TEST(Commands, CdDelAndDirAreDoneInProcess) {
  TestHost m;
  m.writeFile("WORK/prog.asm", "x");
  m.writeFile("WORK/prog.s19", "y");
  m.writeFile("WORK/other.txt", "z");
  Commands& c = *m.commands;
  c.run("cd\\WORK");
  EXPECT_EQ(m.files->cwd(), m.root() + "/WORK");
  c.run(" cd");  // shows where it is
  c.run("del other.txt");
  EXPECT_FALSE(m.fileExists("WORK/other.txt"));
  m.screen.clear();
  c.run("dir \\WORK\\pr*.*/p");
  std::string dump = m.screenDump();
  EXPECT_NE(dump.find("prog.asm"), std::string::npos) << dump;
  EXPECT_NE(dump.find("prog.s19"), std::string::npos) << dump;
  EXPECT_NE(dump.find("2 file(s)"), std::string::npos) << dump;
  // A folder that is not there leaves the current directory alone, and the failed command is not
  // handed to the shell instead.
  c.run("cd\\NOWHERE");
  EXPECT_EQ(m.files->cwd(), m.root() + "/WORK");
  EXPECT_TRUE(m.commands->shell_texts.empty());
}

TEST(Commands, DirPausesAfterEachScreenful) {
  TestHost m;
  for (int i = 0; i < 30; ++i) m.writeFile("many/f" + std::to_string(100 + i), "");
  int pauses = 0;
  m.script.when(0, "Press any key to continue . . .");
  m.script.check([&] { ++pauses; });
  m.script.key(" ");
  test::RunResult r = test::runOn(m, [](Platform& pf) { pf.commands.run("dir \\many\\*/p"); });
  EXPECT_TRUE(r.ended) << r.why;
  EXPECT_EQ(pauses, 1);
  EXPECT_NE(m.screenDump().find("30 file(s)"), std::string::npos);
}

}  // namespace
}  // namespace eepgm
namespace eepgm {
namespace {
TEST(Commands, DirPagesShowEveryNameOnce) {
  // Each page break lost one name: the page is what the user reads at the
  // pause, so every name must be on exactly one of them.
  TestHost m;
  for (int i = 0; i < 70; ++i) m.writeFile("many/f" + std::to_string(100 + i), "");
  std::vector<std::set<std::string>> pages;
  auto capture = [&] {
    std::set<std::string> page;
    for (int r = 1; r <= Screen::kRows; ++r) {
      // The files are f100 to f169, so a row that starts with f1 holds a name, and its first four
      // characters are the whole of it.
      std::string row = m.screen.rowTrimmed(r);
      if (row.rfind("f1", 0) == 0) page.insert(row.substr(0, 4));
    }
    pages.push_back(page);
  };
  for (int page = 0; page < 3; ++page) {
    m.script.when(0, "Press any key to continue . . .");
    m.script.check(capture);
    m.script.key(" ");
  }
  test::RunResult r = test::runOn(m, [](Platform& pf) {
    pf.screen.locate(11, 5);
    pf.commands.run("dir \\many\\*/p");
  });
  EXPECT_TRUE(r.ended) << r.why;
  // The last page ends without a pause, so it is read after the run and follows the three captured
  // by the script.
  capture();
  ASSERT_EQ(pages.size(), 4u);
  std::map<std::string, int> seen;
  for (std::size_t p = 0; p < pages.size(); ++p)
    for (const auto& name : pages[p])
      // The last screen still shows the end of the page before it.
      if (p + 1 < pages.size() || !pages[p - 1].count(name)) ++seen[name];
  // A lost name counts 0, because the lookup creates the missing entry, and a repeated one counts
  // 2 or more.
  for (int i = 0; i < 70; ++i) EXPECT_EQ(seen["f" + std::to_string(100 + i)], 1) << i;
}

}  // namespace
}  // namespace eepgm
