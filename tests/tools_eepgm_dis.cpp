// eepgm-dis run for real: the source it writes for an S-record file,
// assembled again by tools/eepgm-asm, gives the same bytes at the same
// addresses; and what the source says of the code it found.  Skipped where
// sdcc is missing.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/commands.h"
#include "support/temp_folder.h"

namespace eepgm {
namespace {

namespace fs = std::filesystem;
using Image = std::map<unsigned, unsigned>;  // address -> byte

const std::string kAsm = std::string(EEPGM_SOURCE_DIR) + "/tools/eepgm-asm";
const std::string kDis = std::string(EEPGM_BUILD_DIR) + "/eepgm-dis";

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The data bytes of the S1 records of a file, by address.
Image bytesOf(const std::string& s19) {
  Image im;
  std::istringstream in(s19);
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("S1", 0) != 0) continue;
    auto byte = [&](std::size_t i) { return std::stoul(l.substr(2 + 2 * i, 2), nullptr, 16); };
    const unsigned n = byte(0), at = byte(1) << 8 | byte(2);
    for (unsigned i = 0; i + 3 < n; ++i) im[at + i] = byte(3 + i);
  }
  return im;
}

// S1 records of 16 bytes or fewer, each run of addresses cut at its gaps.
std::string s19Of(const Image& im) {
  std::string out;
  for (auto it = im.begin(); it != im.end();) {
    const unsigned at = it->first;
    std::vector<unsigned> data;
    while (it != im.end() && it->first == at + data.size() && data.size() < 16)
      data.push_back((it++)->second);
    unsigned sum = static_cast<unsigned>(data.size()) + 3 + (at >> 8) + (at & 0xFF);
    char b[16];
    std::snprintf(b, sizeof b, "S1%02X%04X", static_cast<unsigned>(data.size() + 3), at);
    out += b;
    for (unsigned d : data) {
      std::snprintf(b, sizeof b, "%02X", d);
      out += b;
      sum += d;
    }
    std::snprintf(b, sizeof b, "%02X\n", ~sum & 0xFF);
    out += b;
  }
  return out + "S9030000FC\n";
}

class EepgmDis : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v sdas6808 >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "sdcc (sdas6808, sdld6808) is not installed";
    folder_ = std::make_unique<test::TempFolder>("eepgm-dis-test");
    dir_ = folder_->path();
  }

  int run(const std::string& cmd) {
    const int status = std::system(("cd " + shellQuote(dir_.string()) + " && " + cmd).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Disassembles NAME.s19 into NAME-dis.asm and assembles that; returns the
  // source and checks that the bytes came back.
  std::string roundTrip(const std::string& name, const std::string& extra = "") {
    EXPECT_EQ(run(shellQuote(kDis) + " " + name + ".s19 -o " + name + "-dis.asm" + extra), 0);
    const std::string source = readAll(dir_ / (name + "-dis.asm"));
    EXPECT_EQ(run(shellQuote(kAsm) + " " + name + "-dis.asm >list 2>&1"), 0)
        << readAll(dir_ / "list") << source;
    EXPECT_EQ(bytesOf(readAll(dir_ / (name + "-dis.s19"))),
              bytesOf(readAll(dir_ / (name + ".s19"))))
        << source;
    return source;
  }

  std::unique_ptr<test::TempFolder> folder_;
  fs::path dir_;
};

TEST_F(EepgmDis, TheShippedSamplesComeBackByteForByte) {
  for (const char* name : {"demo", "timer", "KXTEST"}) {
    fs::copy_file(fs::path(EEPGM_SOURCE_DIR) / "data" / (std::string(name) + ".asm"),
                  dir_ / (std::string(name) + ".asm"));
    ASSERT_EQ(run(shellQuote(kAsm) + " " + name + ".asm >/dev/null 2>&1"), 0) << name;
    SCOPED_TRACE(name);
    roundTrip(name);
  }
  // The demo as a reader would want it: the reset routine by name, the
  // SCI's registers by theirs, its loops labelled, its text as bytes.
  const std::string demo = readAll(dir_ / "demo-dis.asm");
  for (const char* line : {"reset:\n\tlda\t#0xC0\n\tsta\t*BAUD\n", "SCSR\t= 0x10\n",
                           "L080F:\n\tbrclr\t#7,*SCSR,L080F\n\tsta\t*SCDR\n", "; \"Hello fr\"\n",
                           "\t.org\t0x1FFE\n\t.dw\treset"})
    EXPECT_NE(demo.find(line), std::string::npos) << line << "\n" << demo;
  // The test program in RAM has no vectors: all bytes, unless told where
  // it starts.
  EXPECT_EQ(readAll(dir_ / "KXTEST-dis.asm").find("\tlda"), std::string::npos);
  const std::string kxtest = roundTrip("KXTEST", " -e 7D");
  EXPECT_NE(kxtest.find("L007D:\n"), std::string::npos) << kxtest;
}

TEST_F(EepgmDis, WhatTheAssemblerWouldWriteOtherwiseStaysBytes) {
  // reset: lda $0010,X written long (D6 00 10); a branch into the middle of
  // the next instruction (which a path also reaches); a jump out of the image; bytes no path
  // reaches.
  const Image im = {{0x0800, 0xD6}, {0x0801, 0x00}, {0x0802, 0x10},  // lda 0x0010,x long
                    {0x0803, 0x27}, {0x0804, 0x01},                  // beq into the next
                    {0x0805, 0xA6}, {0x0806, 0x9D},                  // lda #0x9D
                    {0x0807, 0xCC}, {0x0808, 0x12}, {0x0809, 0x34},  // jmp 0x1234
                    {0x080A, 0x55}, {0x1FFE, 0x08}, {0x1FFF, 0x00}};
  std::ofstream(dir_ / "odd.s19") << s19Of(im);
  const std::string source = roundTrip("odd");
  for (const char* line :
       {"\t.byte\t0xD6, 0x00, 0x10\t; LDA D6 00 10: the assembler would write it in two bytes\n",
        "\t.byte\t0x27, 0x01\t; BEQ 27 01: its target lies inside an instruction\n",
        "\tlda\t#0x9D\n", "\tjmp\tL1234\n", "L1234\t= 0x1234\t; not in the image\n",
        "\t.byte\t0x55\t; \"U\"\n"})
    EXPECT_NE(source.find(line), std::string::npos) << line << "\n" << source;
}

TEST_F(EepgmDis, RandomImagesComeBackByteForByte) {
  // Random code behind random vectors, with RAM bytes beside it: every
  // opcode, overlapping paths, targets inside instructions and outside the
  // image.
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    Image im;
    for (unsigned a = 0x0800; a < 0x0A00; ++a) im[a] = rng() & 0xFF;
    for (unsigned a = 0x0050; a < 0x0078; ++a) im[a] = rng() & 0xFF;
    for (unsigned v = 0x1FF2; v < 0x2000; v += 2) {
      const unsigned to = rng() % 5 ? 0x0800 + rng() % 0x200 : rng() % 0x2000;
      im[v] = to >> 8;
      im[v + 1] = to & 0xFF;
    }
    const std::string name = "r" + std::to_string(seed);
    std::ofstream(dir_ / (name + ".s19")) << s19Of(im);
    SCOPED_TRACE(name);
    roundTrip(name);
  }
}

TEST_F(EepgmDis, AFileItCannotReadIsRefusedWithTheReason) {
  std::ofstream(dir_ / "bad.s19") << "S1050800A6\n";
  EXPECT_EQ(run(shellQuote(kDis) + " bad.s19 >out 2>err"), 1);
  EXPECT_NE(readAll(dir_ / "err").find("eepgm-dis: bad.s19: Line 1"), std::string::npos)
      << readAll(dir_ / "err");
  EXPECT_EQ(run(shellQuote(kDis) + " missing.s19 >out 2>err"), 1);
  EXPECT_EQ(run(shellQuote(kDis) + " >out 2>err"), 2);
}

}  // namespace
}  // namespace eepgm
