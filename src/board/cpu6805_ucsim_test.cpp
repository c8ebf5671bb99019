// The core against an independent simulator: shc08, the HC08 simulator of
// the sdcc-ucsim package.  The HC08 runs every 68HC05 opcode with the same
// encoding and effect on A, X, memory and H I N Z C, so random straight-line
// 68HC05 code must leave both in the same state after every instruction.
//
// Left out, where the HC08 really differs: the stack (16-bit SP on the HC08,
// so no pushes or pulls are generated), cycle counts, the V flag (CC bit 7),
// SWI, WAIT, STOP, and any opcode the 68HC05 does not define.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "board/cpu6805.h"
#include "support/temp_folder.h"

namespace eepgm::board {
namespace {

constexpr uint16_t kCodeStart = 0x0200;
constexpr int kSequences = 60;
constexpr int kInstructionsPerSequence = 24;
// Memory operands land in two windows the sequences start with random bytes
// in: the direct page $80-$BF and $0100-$013F beyond it.  The comparison
// covers $0000-$01FF, so a stray write outside them shows too.
constexpr uint16_t kDirectWindow = 0x0080, kUpperWindow = 0x0100, kWindowSize = 0x40;
constexpr uint16_t kComparedEnd = 0x0200;

uint8_t hi(unsigned v) { return static_cast<uint8_t>(v >> 8); }
uint8_t lo(unsigned v) { return static_cast<uint8_t>(v); }

bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

class FlatBus : public Bus {
 public:
  uint8_t read(uint16_t address) override { return mem[address]; }
  void write(uint16_t address, uint8_t value) override { mem[address] = value; }
  std::array<uint8_t, 0x10000> mem{};
};

struct State {
  uint16_t pc;
  uint8_t a, x, ccr;  // ccr & 0x1F: H I N Z C
  bool operator==(const State&) const = default;
};

std::string describe(const State& s) {
  char text[64];
  std::snprintf(text, sizeof text, "PC=%04X A=%02X X=%02X HINZC=%02X", s.pc, s.a, s.x, s.ccr);
  return text;
}

// A random straight-line program: its instructions (each kept apart for the
// failure message), its start registers and the windows' start contents.
struct Sequence {
  std::vector<std::vector<uint8_t>> instructions;
  uint8_t a, x, ccr;
  std::array<uint8_t, kWindowSize> direct{}, upper{};

  std::vector<uint8_t> code() const {
    std::vector<uint8_t> bytes;
    for (const auto& i : instructions) bytes.insert(bytes.end(), i.begin(), i.end());
    return bytes;
  }
  std::string listing() const {
    std::string text;
    uint16_t pc = kCodeStart;
    for (const auto& i : instructions) {
      char line[16];
      std::snprintf(line, sizeof line, "\n%04X ", pc);
      text += line;
      for (uint8_t b : i) {
        std::snprintf(line, sizeof line, " %02X", b);
        text += line;
      }
      pc = static_cast<uint16_t>(pc + i.size());
    }
    return text;
  }
};

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  Sequence sequence() {
    Sequence s;
    s.a = byte();
    s.x = byte();
    s.ccr = static_cast<uint8_t>(byte() & 0x1F);
    for (auto& b : s.direct) b = byte();
    for (auto& b : s.upper) b = byte();
    while (s.instructions.size() < kInstructionsPerSequence) add(s);
    return s;
  }

 private:
  unsigned below(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  uint8_t byte() { return static_cast<uint8_t>(rng_()); }
  uint8_t pick(std::initializer_list<uint8_t> choices) {
    return choices.begin()[below(static_cast<unsigned>(choices.size()))];
  }
  uint16_t directAddress() { return static_cast<uint16_t>(kDirectWindow + below(kWindowSize)); }
  uint16_t anyAddress() {
    return static_cast<uint16_t>((below(2) ? kDirectWindow : kUpperWindow) + below(kWindowSize));
  }

  // The operations of the register/memory rows (A-F) but JMP and JSR, and
  // of the read-modify-write rows (3-7).
  uint8_t registerMemoryOp() {
    return pick({0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xE, 0xF});
  }
  uint8_t modifyOp() { return pick({0x0, 0x3, 0x4, 0x6, 0x7, 0x8, 0x9, 0xA, 0xC, 0xD, 0xF}); }

  // An instruction that needs nothing set up before it, so that a branch
  // can skip it.
  std::vector<uint8_t> simple() {
    switch (below(6)) {
      case 0: {  // #ii: no STA, STX immediate
        uint8_t op = pick({0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x8, 0x9, 0xA, 0xB, 0xE});
        return {static_cast<uint8_t>(0xA0 | op), byte()};
      }
      case 1:
        return {static_cast<uint8_t>(0xB0 | registerMemoryOp()), lo(directAddress())};
      case 2:
        return {static_cast<uint8_t>((below(2) ? 0x40 : 0x50) | modifyOp())};
      case 3:
        return {static_cast<uint8_t>(0x30 | modifyOp()), lo(directAddress())};
      case 4:  // BSET/BCLR
        return {static_cast<uint8_t>(0x10 | below(16)), lo(directAddress())};
      default:  // MUL TAX CLC SEC CLI SEI RSP NOP TXA
        return {pick({0x42, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9F})};
    }
  }

  void add(Sequence& s) {
    switch (below(8)) {
      case 0:
      case 1:
        s.instructions.push_back(simple());
        break;
      case 2: {  // hhll
        uint16_t ea = anyAddress();
        s.instructions.push_back({static_cast<uint8_t>(0xC0 | registerMemoryOp()), hi(ea), lo(ea)});
        break;
      }
      case 3:
      case 4:
        indexed(s);
        break;
      case 5: {  // a branch over the next instruction (BIL and BIH left out)
        auto next = simple();
        auto op = static_cast<uint8_t>(0x20 | below(14));
        s.instructions.push_back({op, static_cast<uint8_t>(next.size())});
        s.instructions.push_back(next);
        break;
      }
      case 6: {  // BRSET/BRCLR, to the next instruction or over it
        auto next = simple();
        uint8_t rel = below(2) ? static_cast<uint8_t>(next.size()) : 0;
        s.instructions.push_back({static_cast<uint8_t>(below(16)), lo(directAddress()), rel});
        s.instructions.push_back(next);
        break;
      }
      default:
        s.instructions.push_back(simple());
        break;
    }
  }

  // An indexed instruction after the LDX #ii that aims it into a window.
  void indexed(Sequence& s) {
    bool modify = below(3) == 0;
    unsigned mode = below(3);  // ,X  ff,X  eeff,X (no eeff,X for read-modify-write)
    if (modify && mode == 2) mode = 1;
    uint16_t ea = mode == 0 ? directAddress() : anyAddress();
    unsigned x = 0;
    if (mode == 0) {
      x = ea;
    } else if (mode == 1) {
      unsigned low = ea > 0xFF ? ea - 0xFF : 0;
      unsigned high = ea < 0xFF ? ea : 0xFF;
      x = low + below(high - low + 1);
    } else {
      // shc08 does not wrap an effective address past $FFFF (it reads 0
      // and drops writes), where the chip's 16-bit sum does: offsets stay
      // below the wrap here, and the single-instruction tests cover it.
      x = below(std::min(0xFFu, unsigned{ea}) + 1);
    }
    s.instructions.push_back({0xAE, lo(x)});
    unsigned offset = (ea - x) & 0xFFFF;
    uint8_t op = modify ? modifyOp() : registerMemoryOp();
    if (mode == 0) {
      s.instructions.push_back({static_cast<uint8_t>((modify ? 0x70 : 0xF0) | op)});
    } else if (mode == 1) {
      s.instructions.push_back({static_cast<uint8_t>((modify ? 0x60 : 0xE0) | op), lo(offset)});
    } else {
      s.instructions.push_back({static_cast<uint8_t>(0xD0 | op), hi(offset), lo(offset)});
    }
  }

  std::mt19937 rng_;
};

std::string ihexRecord(unsigned address, const uint8_t* data, unsigned count) {
  std::string text = ":";
  unsigned sum = count + (address >> 8) + (address & 0xFF);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%02X%04X00", count, address);
  text += hex;
  for (unsigned i = 0; i < count; ++i) {
    std::snprintf(hex, sizeof hex, "%02X", data[i]);
    text += hex;
    sum += data[i];
  }
  std::snprintf(hex, sizeof hex, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
  return text + hex;
}

std::string ihex(const std::array<uint8_t, 0x10000>& mem, unsigned from, unsigned to) {
  std::string text;
  for (unsigned a = from; a < to; a += 16) {
    text += ihexRecord(a, &mem[a], std::min(16u, to - a));
  }
  return text;
}

struct Simulated {
  std::vector<State> states;  // after each instruction
  std::array<uint8_t, kComparedEnd> mem{};
  std::string output;
};

// Runs the sequence in shc08 for `steps` instructions.  The first step of a
// fresh simulator runs nothing, so the registers are set after it.
Simulated runShc08(const std::filesystem::path& dir, const std::array<uint8_t, 0x10000>& image,
                   const Sequence& s, size_t steps) {
  {
    std::ofstream hex(dir / "seq.ihx");
    hex << ihex(image, 0x0000, kComparedEnd)
        << ihex(image, kCodeStart, kCodeStart + static_cast<unsigned>(s.code().size()));
    const uint8_t reset[] = {hi(kCodeStart), lo(kCodeStart)};
    hex << ihexRecord(0xFFFE, reset, 2) << ":00000001FF\n";
  }
  {
    std::ofstream cmds(dir / "cmds");
    cmds << "fill rom 0 0xffff 0\n"
         << "file \"" << (dir / "seq.ihx").string() << "\"\n"
         << "reset\nstep\n";
    char line[64];
    std::snprintf(line, sizeof line, "expr A=0x%02x\nexpr X=0x%02x\nexpr CC=0x%02x\n", s.a, s.x,
                  0x60 | s.ccr);
    cmds << line << "expr /x 0xc0ffee\n";
    for (size_t i = 0; i < steps; ++i) cmds << "step\n";
    cmds << "dump /h rom 0 " << (kComparedEnd - 1) << " 16\nquit\n";
  }
  Simulated result;
  std::string command = "shc08 -q -b -C '" + (dir / "cmds").string() + "' </dev/null 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  pclose(pipe);

  // Each step prints "Stop at 0xPPPPPP: ..." and then the registers:
  // "V--HINZC  Flags= $79 121 y  A= $12 ..." and "... X= $03 ...".
  const std::string& out = result.output;
  size_t pos = out.find("c0ffee");
  if (pos == std::string::npos) return result;
  while ((pos = out.find("Stop at 0x", pos)) != std::string::npos) {
    State st{};
    st.pc = static_cast<uint16_t>(std::stoul(out.substr(pos + 10, 6), nullptr, 16));
    size_t flags = out.find("Flags= $", pos), a = out.find("A= $", pos), x = out.find("X= $", pos);
    if (flags == std::string::npos || a == std::string::npos || x == std::string::npos) break;
    st.ccr = static_cast<uint8_t>(std::stoul(out.substr(flags + 8, 2), nullptr, 16) & 0x1F);
    st.a = static_cast<uint8_t>(std::stoul(out.substr(a + 4, 2), nullptr, 16));
    st.x = static_cast<uint8_t>(std::stoul(out.substr(x + 4, 2), nullptr, 16));
    result.states.push_back(st);
    pos = x;
  }
  // The dump: "0x0000 08 70 d4 ... ascii", 16 bytes a line.
  std::istringstream lines(out.substr(out.rfind("dump /h rom")));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("0x", 0) != 0) continue;
    std::istringstream fields(line);
    std::string address;
    fields >> address;
    unsigned at = static_cast<unsigned>(std::stoul(address, nullptr, 16));
    for (int i = 0; i < 16 && at < kComparedEnd; ++i, ++at) {
      std::string byte;
      if (!(fields >> byte) || byte.size() != 2) break;
      result.mem[at] = static_cast<uint8_t>(std::stoul(byte, nullptr, 16));
    }
  }
  return result;
}

TEST(Cpu6805Ucsim, RandomStraightLineCodeMatchesShc08) {
  if (!onPath("shc08")) GTEST_SKIP() << "shc08 (package sdcc-ucsim) is not on PATH";
  const test::TempFolder folder("cpu6805-ucsim");
  const std::filesystem::path dir = folder.path();

  Generator generator(6805);
  int compared = 0;
  for (int n = 0; n < kSequences; ++n) {
    Sequence s = generator.sequence();
    std::vector<uint8_t> code = s.code();
    SCOPED_TRACE("sequence " + std::to_string(n) + ", A X HINZC at start " + std::to_string(s.a) +
                 " " + std::to_string(s.x) + " " + std::to_string(s.ccr) + ":" + s.listing());

    FlatBus bus;
    for (unsigned i = 0; i < kWindowSize; ++i) {
      bus.mem[kDirectWindow + i] = s.direct[i];
      bus.mem[kUpperWindow + i] = s.upper[i];
    }
    for (size_t i = 0; i < code.size(); ++i) bus.mem[kCodeStart + i] = code[i];
    const auto image = bus.mem;

    Cpu6805 cpu(bus);
    cpu.regs() = {s.a, s.x, 0xFF, kCodeStart, static_cast<uint8_t>(0xE0 | s.ccr)};
    const uint16_t end = static_cast<uint16_t>(kCodeStart + code.size());
    std::vector<State> ours;
    while (cpu.regs().pc != end && ours.size() < code.size()) {
      cpu.step();
      const auto& r = cpu.regs();
      ours.push_back({r.pc, r.a, r.x, static_cast<uint8_t>(r.ccr & 0x1F)});
    }
    ASSERT_EQ(cpu.regs().pc, end) << "the sequence did not run straight through";

    Simulated theirs = runShc08(dir, image, s, ours.size());
    ASSERT_EQ(theirs.states.size(), ours.size()) << theirs.output;
    for (size_t i = 0; i < ours.size(); ++i) {
      ASSERT_EQ(describe(ours[i]), describe(theirs.states[i])) << "after instruction " << i;
    }
    for (unsigned a = 0; a < kComparedEnd; ++a) {
      ASSERT_EQ(bus.mem[a], theirs.mem[a]) << "memory at " << a;
    }
    compared += static_cast<int>(ours.size());
  }
  EXPECT_GT(compared, kSequences * kInstructionsPerSequence / 2);
}

}  // namespace
}  // namespace eepgm::board
