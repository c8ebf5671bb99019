// tools/eepgm-asm run for real on the HC08 assembler and linker of the sdcc
// package: the listing it prints, the S-record file it leaves beside the
// source, and what it does with errors.  Skipped where sdcc is missing.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/commands.h"
#include "support/temp_folder.h"
#include "tools/listing_browser.h"

namespace eepgm {
namespace {

namespace fs = std::filesystem;

const std::string kWrapper = std::string(EEPGM_SOURCE_DIR) + "/tools/eepgm-asm";

bool haveSdcc() {
  return std::system(
             "command -v sdas6808 >/dev/null 2>&1 && "
             "command -v sdld6808 >/dev/null 2>&1") == 0;
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

bool hasLine(const std::string& text, const std::string& line) {
  for (const auto& l : lines(text))
    if (l == line) return true;
  return false;
}

// A folder of its own for each test, with its own TMPDIR so that the
// wrapper's leftovers would show.
class AssemblerWrapper : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveSdcc()) GTEST_SKIP() << "sdcc (sdas6808, sdld6808) is not installed";
    fs::create_directory(dir_ / "tmp");
  }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  // Runs "eepgm-asm NAME >list" in the folder; returns its exit status.
  int assemble(const std::string& name) {
    std::string cmd = "cd " + shellQuote(dir_.string()) +
                      " && TMPDIR=" + shellQuote((dir_ / "tmp").string()) + " " +
                      shellQuote(kWrapper) + " " + shellQuote(name) + " >list 2>errors";
    int status = std::system(cmd.c_str());
    listing_ = readAll(dir_ / "list");
    errors_ = readAll(dir_ / "errors");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const test::TempFolder folder_{"eepgm-asm-test"};
  const fs::path dir_ = folder_.path();
  std::string listing_;
  std::string errors_;
};

TEST_F(AssemblerWrapper, DemoGivesItsListingAndS1RecordsAtTheMainEeprom) {
  fs::copy_file(fs::path(EEPGM_SOURCE_DIR) / "data/demo.asm", dir_ / "demo.asm");
  ASSERT_EQ(assemble("demo.asm"), 0) << listing_ << errors_;
  EXPECT_EQ(errors_, "");

  // The code bytes of the SCI's set-up (lda, sta twice), ldx #0,
  // lda hello,x, beq, brclr #7,*SCSR, sta *SCDR, incx, bra, brclr #5,*SCSR,
  // lda *SCDR, bra; then the text, and the reset vector.
  EXPECT_EQ(readAll(dir_ / "demo.s19"),
            "S1130800A6C0B70DA60CB70FAE00D6081E27080F5A\n"
            "S113081010FDB7115C20F30B10FDB61120EA4865FA\n"
            "S11308206C6C6F2066726F6D20656570676D210D4D\n"
            "S10508300A00B8\n"
            "S1051FFE0800D5\n"
            "S9030000FC\n");

  // A code line: the browser drops the blank run between bytes and cycles.
  std::string code_line;
  for (const auto& l : lines(listing_))
    if (l.find("start:") != std::string::npos && l.find("lda") != std::string::npos) code_line = l;
  ASSERT_NE(code_line, "") << listing_;
  EXPECT_EQ(code_line.substr(0, 34), "   0800 A6 C0                [ 2] ");
  EXPECT_EQ(code_line.substr(39, 7), " start:");
  EXPECT_EQ(browserLine(code_line).substr(0, 37),
            "   0800 A6 C0       [ 2]" + code_line.substr(33, 13));
  // Data longer than four bytes goes on, four a line, with its addresses.
  EXPECT_TRUE(hasLine(listing_, "   0822 6F 20 66 72")) << listing_;
  EXPECT_TRUE(hasLine(listing_, "   hello                    081E")) << listing_;
  EXPECT_EQ(lines(listing_).back(), "demo.asm: no errors; 52 bytes in demo.s19");
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  // The line records are for the debugger, not for the listing's symbols.
  EXPECT_EQ(listing_.find("A$"), std::string::npos) << listing_;

  // The debugger's files beside it, named after the source: every code line
  // with its first address (line 8, .hc05, has none), and every label.
  const std::vector<std::string> cdb = lines(readAll(dir_ / "demo.cdb"));
  ASSERT_EQ(cdb.size(), 15u) << readAll(dir_ / "demo.cdb");
  EXPECT_EQ(cdb[0], "M:demo");
  EXPECT_EQ(cdb[1], "L:A$demo$18:800");
  EXPECT_EQ(cdb[8], "L:A$demo$25:80F");
  EXPECT_EQ(cdb[9], "L:A$demo$26:812");
  EXPECT_EQ(cdb[14], "L:A$demo$31:81C");
  const std::string sym = readAll(dir_ / "demo.sym");
  for (const char* label : {"  2 wait ", "  2 hello ", "  2 A$demo$26 "})
    EXPECT_NE(sym.find(label), std::string::npos) << label << "\n" << sym;
  EXPECT_EQ(sym.find("source"), std::string::npos) << sym;
}

TEST_F(AssemblerWrapper, DirectModeJumpToALabelAboveThePageIsAnError) {
  write("trap.asm",
        "\t.hc05\n\t.area\tCODE (ABS)\n\t.org\t0x0800\n"
        "start:\tnop\n"
        "\tjmp\t*far\t; assembles silently as BC 07\n"
        "\tjsr\t*zp\t; fine: zp is on the direct page\n"
        "\tlda\t#2*K/8\t; a product, not a direct address\n"
        "far:\trts\n"
        "K\t= 0x100\n"
        "\t.org\t0x0050\nzp:\trts\n");
  write("trap.s19", "S9030000FC\n");  // from an earlier run
  EXPECT_EQ(assemble("trap.asm"), 1) << listing_;
  const std::string msg = "<d> *far is $0807, off the direct page: write far, not *far";
  // The byte is the low byte of far's address, as the assembler left it.
  EXPECT_TRUE(hasLine(listing_,
                      "d  0801 BC 07                [ 2]     5 \tjmp\t*far\t; assembles "
                      "silently as BC 07"))
      << listing_;
  EXPECT_TRUE(hasLine(listing_, "   *** " + msg)) << listing_;
  EXPECT_TRUE(hasLine(errors_, "trap.asm:5: Error: " + msg)) << errors_;
  EXPECT_EQ(lines(listing_).back(), "trap.asm: 1 error(s); no trap.s19 written");
  EXPECT_FALSE(fs::exists(dir_ / "trap.s19"));
}

TEST_F(AssemblerWrapper, FailingSourceListsItsErrorsAndLeavesNoS19) {
  write("bad.asm",
        "\t.hc05\n\t.area\tCODE (ABS)\n\t.org\t0x0800\n"
        "\tlda\t#1\n"
        "\tsthx\t*0x40\t; an HC08 instruction\n"
        "\tbra\tnowhere\n");
  write("bad.s19", "S1050800A6019B\nS9030000FC\n");
  write("bad.sym", "old symbols");
  write("bad.cdb", "M:bad\nL:A$bad$4:800\n");
  EXPECT_EQ(assemble("bad.asm"), 1) << listing_;
  // Nothing is left that names the bytes of an older assembly.
  for (const char* name : {"bad.s19", "bad.sym", "bad.cdb"})
    EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  EXPECT_TRUE(
      hasLine(errors_, "bad.asm:6: Error: <u> undefined symbol encountered during assembly"))
      << errors_;
  // Each error under its line and again at the end.
  EXPECT_TRUE(hasLine(listing_, "   *** <u> undefined symbol encountered during assembly"))
      << listing_;
  EXPECT_TRUE(
      hasLine(listing_, "   bad.asm:6: Error: <u> undefined symbol encountered during assembly"))
      << listing_;
  EXPECT_NE(listing_.find("\tsthx\t*0x40"), std::string::npos);
  EXPECT_EQ(lines(listing_).back(), "bad.asm: 3 error(s); no bad.s19 written");
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

TEST_F(AssemblerWrapper, RecordsGoInAddressOrderAndCodePlacedTwiceIsAnError) {
  const std::string head = "\t.hc05\n\t.area\tCODE (ABS)\n";
  write("vector.asm", head + "\t.org\t0x1FFE\n\t.dw\t0x0800\n\t.org\t0x0800\n\tlda\t#1\n");
  EXPECT_EQ(assemble("vector.asm"), 0) << listing_ << errors_;
  EXPECT_EQ(readAll(dir_ / "vector.s19"), "S1050800A6014B\nS1051FFE0800D5\nS9030000FC\n");
  EXPECT_EQ(lines(listing_).back(), "vector.asm: no errors; 4 bytes in vector.s19");

  // The linker only warns, and would leave two records for $0800.
  write("twice.asm", head + "\t.org\t0x0800\n\tlda\t#1\n\t.org\t0x0800\n\tlda\t#2\n");
  write("twice.s19", "S1050800A6014B\nS9030000FC\n");
  EXPECT_EQ(assemble("twice.asm"), 1) << listing_;
  EXPECT_FALSE(fs::exists(dir_ / "twice.s19"));
  const std::string msg = "twice.asm: Error: the linked code cannot be written as S-records: ";
  EXPECT_EQ(errors_.rfind(msg, 0), 0u) << errors_;
  EXPECT_NE(listing_.find("\n   " + msg), std::string::npos) << listing_;
  EXPECT_NE(listing_.find("0x00000801"), std::string::npos) << listing_;
  EXPECT_EQ(lines(listing_).back(), "twice.asm: 1 error(s); no twice.s19 written");
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

TEST_F(AssemblerWrapper, NamesWithoutAnExtensionOrWithBlanksAndAMissingFile) {
  write("my prog", "\t.hc05\n\t.area\tCODE (ABS)\n\t.org\t0x0900\n\tnop\n");
  EXPECT_EQ(assemble("my prog"), 0) << listing_ << errors_;
  EXPECT_EQ(readAll(dir_ / "my prog.s19"), "S10409009D55\nS9030000FC\n");

  EXPECT_EQ(assemble("missing.asm"), 2);
  EXPECT_EQ(listing_, "cannot read missing.asm\n");
  EXPECT_EQ(errors_, "eepgm-asm: cannot read missing.asm\n");
}

}  // namespace
}  // namespace eepgm
