// The debugger's symbols, read from files as eepgm-asm writes them for the
// shipped demo (tests/fixtures/demo.sym and demo.cdb, made by
// `tools/eepgm-asm data/demo.asm`).

#include "board/symbols.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"

namespace eepgm::board {
namespace {

namespace fs = std::filesystem;

// Only the stem of this path matters to load(), which swaps the extension for .sym and .cdb and
// does not open the .s19.
const std::string kDemo = std::string(EEPGM_SOURCE_DIR) + "/tests/fixtures/demo.s19";

// One table drives resolve() through its accepted forms and its refusals; the reverse lookups are
// then checked against the same load. The expected values are tied to the fixtures, so a change to
// the demo's layout means changing them here too.
TEST(BoardSymbols, TheDemosLabelsAndLinesAreWhereTheAssemblerPutThem) {
  Symbols s;
  ASSERT_EQ(s.load(kDemo), "");
  struct Case {
    const char* text;
    bool lines;
    int address;  // -1: refused with `error`
    const char* error;
  };
  // The offsets follow from the labels: wait is $080F, so wait+3 is $0812 and wait+$10 is $081F.
  // "wiat" is two substitutions from "wait", just inside the limit for four letters.
  const Case cases[] = {
      {"wait", true, 0x080F, ""},
      {"demo.asm:25", true, 0x080F, ""},
      {"demo.asm:26", true, 0x0812, ""},
      {"some/folder/demo.asm:27", true, 0x0814, ""},
      {"demo.asm:9", true, 0x0800, ""},  // no code on it: the first code after
      {"wait+3", false, 0x0812, ""},
      {"hello-1", false, 0x081D, ""},
      {"wait+$10", false, 0x081F, ""},
      {"SCSR", false, 0x0010, ""},
      {"80F", false, 0x080F, ""},
      {"$1FFE", false, 0x1FFE, ""},
      {"demo.asm:32", true, -1,
       "demo.asm:32 has no code after it; the last line with code is demo.asm:31"},
      {"other.asm:3", true, -1, "no lines of other.asm are loaded (loaded: demo.asm)"},
      {"wiat", false, -1, "no symbol wiat (nearest: wait)"},
      {"demo.asm:25", false, -1, "a source line is no address here: demo.asm:25"},
      {"SCSR-$20", false, -1, "SCSR-$20 is below $0000"},
      {"2000", false, -1, "2000 is past $1FFF"},
      {"wait+x", false, -1, "not an offset: x"},
  };
  for (const Case& c : cases) {
    // Names the failing case in the output, since all of them share the same assertions.
    SCOPED_TRACE(c.text);
    const Symbols::Resolved r = s.resolve(c.text, c.lines);
    if (c.address >= 0) {
      // This must be an ASSERT: the next line dereferences the optional, and the message shows why
      // the text was refused.
      ASSERT_TRUE(r.address) << r.error;
      EXPECT_EQ(*r.address, c.address);
    } else {
      EXPECT_FALSE(r.address);
      EXPECT_EQ(r.error, c.error);
    }
  }
  EXPECT_EQ(s.where(0x080F), "wait (demo.asm:25)");
  EXPECT_EQ(s.where(0x0812), "wait+3 (demo.asm:26)");
  EXPECT_EQ(s.where(0x0814), "wait+5 (demo.asm:27)");
  EXPECT_EQ(s.labelAt(0x0817), "done");
  // One byte past "done" gives nothing, because labelAt() wants an exact match where where() would
  // add an offset.
  EXPECT_EQ(s.labelAt(0x0818), "");
  EXPECT_EQ(s.summary(), "6 labels, 14 lines of demo.asm");
}

// Covers both kinds of absence: without a .sym the load fails and changes nothing, while without a
// .cdb it succeeds with names alone.
TEST(BoardSymbols, MissingFilesAreSaidAndKeepWhatWasLoaded) {
  Symbols s;
  ASSERT_EQ(s.load(kDemo), "");
  const test::TempFolder folder("eepgm-symbols");
  const fs::path dir = folder.path();
  EXPECT_EQ(s.load((dir / "none.s19").string()),
            (dir / "none.sym").string() + ": No such file or directory");
  // The failed load must leave the demo's symbols usable.
  EXPECT_EQ(*s.resolve("wait", false).address, 0x080F);
  // Labels without a line map: names, no lines.
  fs::copy_file(fs::path(EEPGM_SOURCE_DIR) / "tests/fixtures/demo.sym", dir / "only.sym");
  EXPECT_EQ(s.load((dir / "only.sym").string()), "");
  EXPECT_EQ(s.where(0x0812), "wait+3");
  // The demo's line map was loaded earlier in this object, so this also shows that a successful
  // load replaces the old tables and does not merge into them.
  EXPECT_FALSE(s.resolve("demo.asm:25", true).address);
}

}  // namespace
}  // namespace eepgm::board
