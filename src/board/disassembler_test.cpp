/*
 * Checks the disassembler in two ways. A table of byte sequences with fixed output lines covers
 * the operand notations and the address arithmetic. A second test builds a program holding each
 * defined opcode once, disassembles it, rewrites the text as assembler source and runs the
 * external sdas6808 on it. The listing that comes back is matched row by row with the disassembled
 * instructions, for address, bytes and cycles. That test depends on the assembler being installed
 * and is skipped otherwise.
 */
#include "board/disassembler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/opcodes.h"
#include "support/temp_folder.h"

namespace eepgm::board {
namespace {

// Bytes past the end of the vector read as 0. The index is taken in 16 bits, so an instruction at
// FFFF finds its second byte at 0000: 0x0000 - 0xFFFF is 1.
Instruction at(uint16_t address, std::vector<uint8_t> bytes) {
  return disassemble(address, [&](uint16_t a) -> uint8_t {
    std::size_t i = static_cast<uint16_t>(a - address);
    return i < bytes.size() ? bytes[i] : 0;
  });
}

TEST(Disassembler, WritesEachModeInTheDataBookNotation) {
  // Branch targets count from the following instruction: 0090 + 2 + 7F gives 0111, and BRCLR with
  // FD gives 0080 + 3 - 3 = 0080. At FFFF the sum wraps to 0001. The undefined 31 takes one byte,
  // although 12 follows it.
  struct Case {
    uint16_t address;
    std::vector<uint8_t> bytes;
    const char* line;
  } cases[] = {
      {0x0080, {0xA6, 0x01}, "0080  A6 01     LDA   #$01"},
      {0x0082, {0xB7, 0x12}, "0082  B7 12     STA   $12"},
      {0x0100, {0xC6, 0x00, 0x12}, "0100  C6 00 12  LDA   $0012"},
      {0x0100, {0xF7}, "0100  F7        STA   ,X"},
      {0x0100, {0xE6, 0xFF}, "0100  E6 FF     LDA   $FF,X"},
      {0x0100, {0xDE, 0x12, 0x34}, "0100  DE 12 34  LDX   $1234,X"},
      {0x0090, {0x20, 0xFE}, "0090  20 FE     BRA   $0090"},
      {0x0090, {0x26, 0x7F}, "0090  26 7F     BNE   $0111"},
      {0x0080, {0x0F, 0x12, 0xFD}, "0080  0F 12 FD  BRCLR 7,$12,$0080"},
      {0x0080, {0x1A, 0x05}, "0080  1A 05     BSET  5,$05"},
      {0x0080, {0x48}, "0080  48        LSLA"},
      {0x0080, {0x42}, "0080  42        MUL"},
      {0x0080, {0x31, 0x12}, "0080  31        FCB   $31"},
      {0xFFFF, {0x20, 0x00}, "FFFF  20 00     BRA   $0001"},
  };
  for (const Case& c : cases) EXPECT_EQ(at(c.address, c.bytes).line(), c.line);
  Instruction brset = at(0x0080, {0x00, 0x12, 0x03});
  EXPECT_EQ(brset.text(), "BRSET 0,$12,$0086");
  EXPECT_EQ(brset.length, 3);
  EXPECT_EQ(brset.cycles, 5);
}

// ---- against the assembler --------------------------------------------------

bool haveSdas() { return std::system("command -v sdas6808 >/dev/null 2>&1") == 0; }

// The disassembler's text in the assembler's syntax: 0x for $, * for a
// direct page operand, # before a bit number, lower case.
std::string toSdas(const Instruction& in) {
  std::string out;
  for (char c : in.mnemonic) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (in.operand.empty()) return out;
  // Splitting ",X" gives an empty first part, which passes through the loop unchanged, so the
  // leading comma is written again.
  std::vector<std::string> parts;
  std::stringstream ss(in.operand);
  for (std::string p; std::getline(ss, p, ',');) parts.push_back(p);
  const AddressMode mode = kOpcodes[in.bytes[0]].mode;
  const bool bit = mode == AddressMode::kBitDirect || mode == AddressMode::kBitBranch;
  const bool branch = mode == AddressMode::kRelative || mode == AddressMode::kBitBranch;
  out += ' ';
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string p = parts[i];
    // An indexed offset such as $12,X has two digits like a direct page address but must not get
    // the asterisk.
    const bool indexed = i + 1 < parts.size() && parts[i + 1] == "X";
    if (bit && i == 0) {
      p = "#" + p;
    } else if (p == "X") {
      p = "x";
    } else if (p.starts_with("#$")) {
      p = "#0x" + p.substr(2);
    } else if (branch && i + 1 == parts.size()) {
      // A branch's target, as a distance from the instruction: the
      // assembler takes a bare number there as relative to its area.
      long to = std::stol(p.substr(1), nullptr, 16);
      // This case has to come before the general $ case, since a target starts with $ too. At 0200
      // a target of $0224 becomes ". + 36"; a backward one gives a negative number after the plus.
      p = ". + " + std::to_string(to - in.address);
    } else if (p.starts_with("$")) {
      // The digits tell the modes apart: "$12" becomes *0x12, while "$0012" stays 0x0012 and so
      // keeps its extended form.
      p = (p.size() == 3 && !indexed ? "*0x" : "0x") + p.substr(1);
    }
    out += (i ? "," : "") + p;
  }
  return out;
}

// Every opcode the chip defines, with operand bytes, disassembled, written
// back in the assembler's syntax and assembled: the listing must give the
// same bytes at the same addresses and the cycles the CPU core counts.
TEST(Disassembler, AgreesWithTheAssemblersListingOfEveryOpcode) {
  if (!haveSdas()) GTEST_SKIP() << "sdas6808 (sdcc) is not installed";
  constexpr uint16_t kOrigin = 0x0200;
  std::vector<uint8_t> code;
  for (int op = 0; op < 256; ++op) {
    const OpcodeInfo& info = kOpcodes[op];
    if (info.mode == AddressMode::kUndefined) continue;
    const uint8_t operand[] = {static_cast<uint8_t>(op), 0x12, 0x34};
    // Branch backwards once in a while, forwards otherwise.
    uint8_t rel = op & 1 ? 0xF0 : 0x21;
    for (int i = 0; i < info.bytes; ++i) {
      // Only the final byte of a branch is its distance, so BRSET keeps 0x12 as its direct
      // address. The test for i > 0 keeps a one-byte instruction's opcode from counting as an
      // operand.
      bool last = i == info.bytes - 1 && i > 0;
      bool branch = info.mode == AddressMode::kRelative || info.mode == AddressMode::kBitBranch;
      code.push_back(last && branch ? rel : operand[i]);
    }
  }
  auto peek = [&](uint16_t a) -> uint8_t {
    std::size_t i = static_cast<uint16_t>(a - kOrigin);
    return i < code.size() ? code[i] : 0;
  };
  std::vector<Instruction> ins;
  std::string source = " .hc05\n .area CODE (ABS)\n .org 0x0200\n";
  // Each step uses the disassembler's own length, so a wrong length puts the following
  // instructions out of step with the bytes generated.
  for (uint16_t a = kOrigin; a < kOrigin + code.size();) {
    ins.push_back(disassemble(a, peek));
    source += " " + toSdas(ins.back()) + "\n";
    a = static_cast<uint16_t>(a + ins.back().length);
  }
  ASSERT_EQ(ins.size(), 210u);

  const test::TempFolder folder("eepgm-dis");
  const std::filesystem::path dir = folder.path();
  std::ofstream(dir / "all.asm") << source;
  const std::string cmd = "cd '" + dir.string() + "' && sdas6808 -plosw all.rel all.asm >out 2>&1";
  const int status = std::system(cmd.c_str());
  std::ifstream listing(dir / "all.lst");
  std::vector<std::string> rows;
  for (std::string l; std::getline(listing, l);) rows.push_back(l);
  std::ifstream out(dir / "out");
  std::stringstream messages;
  messages << out.rdbuf();
  // Listing and messages are in memory by now. Removing the folder comes before the assertion,
  // which leaves the test when it fails.
  std::filesystem::remove_all(dir);
  ASSERT_EQ(status, 0) << messages.str();

  // "   0200 00 12 21      [ 5]    4  brset #0,*0x12,0x0224"
  std::size_t next = 0;
  for (const std::string& row : rows) {
    // Only rows with an address at column 3 and a byte at column 8 hold code; the length test
    // comes first so that both can be indexed.
    if (row.size() < 26 || row[3] == ' ' || row[8] == ' ') continue;
    ASSERT_LT(next, ins.size()) << row;
    const Instruction& in = ins[next++];
    char expect[64];
    int n = std::snprintf(expect, sizeof expect, "   %04X", in.address);
    for (int i = 0; i < in.length; ++i)
      n += std::snprintf(expect + n, sizeof expect - n, " %02X", in.bytes[i]);
    // Only the row's start is compared; a surplus byte in the listing shows up as a different
    // address in the next row.
    EXPECT_EQ(row.substr(0, static_cast<std::size_t>(n)), expect) << in.text() << "\n" << row;
    // The assembler gives MUL no count.
    if (in.mnemonic != "MUL") {
      ASSERT_NE(row.find('['), std::string::npos) << row;
      // The count is two characters wide, as in "[ 5]", and stoi skips the blank.
      EXPECT_EQ(std::stoi(row.substr(row.find('[') + 1, 2)), in.cycles) << in.text() << "\n" << row;
    }
  }
  // The assertion in the loop catches too many code rows, this one too few.
  EXPECT_EQ(next, ins.size());
}

}  // namespace
}  // namespace eepgm::board
