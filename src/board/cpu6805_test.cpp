#include "board/cpu6805.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "board/opcodes.h"

namespace eepgm::board {
namespace {

// A flat 64 KB of RAM with an interrupt line the test drives: a pending
// vector, cleared when the program writes to `ack_address`.
class FlatBus : public Bus {
 public:
  uint8_t read(uint16_t address) override { return mem[address]; }
  void write(uint16_t address, uint8_t value) override {
    mem[address] = value;
    if (address == ack_address) pending = 0;
  }
  uint16_t pendingInterrupt() override {
    ++interrupt_polls;
    return pending;
  }
  bool irqPinHigh() override { return irq_high; }

  void load(uint16_t address, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) mem[address++] = b;
  }
  void vector(uint16_t at, uint16_t target) {
    mem[at] = static_cast<uint8_t>(target >> 8);
    mem[at + 1] = static_cast<uint8_t>(target);
  }

  std::array<uint8_t, 0x10000> mem{};
  uint16_t pending = 0;
  uint16_t ack_address = 0x0000;
  bool irq_high = true;
  int interrupt_polls = 0;
};

constexpr uint8_t H = Cpu6805::kH, I = Cpu6805::kI, N = Cpu6805::kN, Z = Cpu6805::kZ,
                  C = Cpu6805::kC;
// A CCR value: bits 7-5 always read 1.
constexpr uint8_t cc(int flags = 0) { return static_cast<uint8_t>(0xE0 | flags); }

std::string hex(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "$%02X", v);
  return text;
}

// ---- One instruction at a time ----------------------------------------

struct Regs {
  uint8_t a, x, ccr;
  uint16_t pc = 0x0200;  // after: where the next instruction is
  uint8_t sp = 0xFF;
};
using Cells = std::vector<std::pair<uint16_t, uint8_t>>;

struct Case {
  const char* name;
  std::vector<uint8_t> code;  // placed at $0200
  Regs in;
  Cells mem_in;
  Regs out;
  Cells mem_out;  // the cells that change; every other byte must stay
  int cycles;
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    FlatBus bus;
    bus.load(0x0200, t.code);
    bus.vector(Cpu6805::kSwiVector, 0x0400);
    for (auto [address, value] : t.mem_in) bus.mem[address] = value;
    auto expected = bus.mem;
    for (auto [address, value] : t.mem_out) expected[address] = value;

    Cpu6805 cpu(bus);
    cpu.regs() = {t.in.a, t.in.x, t.in.sp, 0x0200, t.in.ccr};
    EXPECT_EQ(cpu.step(), t.cycles);
    const auto& r = cpu.regs();
    EXPECT_EQ(hex(r.a), hex(t.out.a)) << "A";
    EXPECT_EQ(hex(r.x), hex(t.out.x)) << "X";
    EXPECT_EQ(hex(r.ccr), hex(t.out.ccr)) << "CCR";
    EXPECT_EQ(hex(r.pc), hex(t.out.pc)) << "PC";
    EXPECT_EQ(hex(r.sp), hex(t.out.sp)) << "SP";
    for (unsigned address = 0; address < bus.mem.size(); ++address) {
      if (bus.mem[address] != expected[address]) {
        ADD_FAILURE() << "memory " << hex(address) << " is " << hex(bus.mem[address])
                      << ", expected " << hex(expected[address]);
      }
    }
    EXPECT_EQ(cpu.illegalOpcodes(), 0u);
  }
}

TEST(Cpu6805Instruction, LoadsAndStoresInEveryMode) {
  runCases({
      // name, code, {A X CCR}, memory, {A X CCR PC [SP]}, memory after, cycles
      {"LDA #$00 sets Z, keeps C",
       {0xA6, 0x00},
       {0x55, 0, cc(N | C)},
       {},
       {0x00, 0, cc(Z | C), 0x202},
       {},
       2},
      {"LDA $50 negative",
       {0xB6, 0x50},
       {0, 0, cc(Z)},
       {{0x50, 0x80}},
       {0x80, 0, cc(N), 0x202},
       {},
       3},
      {"LDA $0150",
       {0xC6, 0x01, 0x50},
       {0, 0, cc(N | Z)},
       {{0x150, 0x7F}},
       {0x7F, 0, cc(), 0x203},
       {},
       4},
      {"LDA $0100,X",
       {0xD6, 0x01, 0x00},
       {0, 0x50, cc()},
       {{0x150, 0x11}},
       {0x11, 0x50, cc(), 0x203},
       {},
       5},
      {"LDA $FFF0,X wraps to $0010",
       {0xD6, 0xFF, 0xF0},
       {0, 0x20, cc()},
       {{0x10, 0x22}},
       {0x22, 0x20, cc(), 0x203},
       {},
       5},
      {"LDA $FF,X is unsigned: $01FE",
       {0xE6, 0xFF},
       {0, 0xFF, cc()},
       {{0x1FE, 0x33}},
       {0x33, 0xFF, cc(), 0x202},
       {},
       4},
      {"LDA ,X", {0xF6}, {0, 0x50, cc()}, {{0x50, 0x44}}, {0x44, 0x50, cc(), 0x201}, {}, 3},
      {"STA $50", {0xB7, 0x50}, {0x80, 0, cc(Z)}, {}, {0x80, 0, cc(N), 0x202}, {{0x50, 0x80}}, 4},
      {"STA $0150 of 0 sets Z",
       {0xC7, 0x01, 0x50},
       {0x00, 0, cc(N | C)},
       {{0x150, 0x99}},
       {0x00, 0, cc(Z | C), 0x203},
       {{0x150, 0x00}},
       5},
      {"STA $0100,X",
       {0xD7, 0x01, 0x00},
       {0x12, 0x34, cc()},
       {},
       {0x12, 0x34, cc(), 0x203},
       {{0x134, 0x12}},
       6},
      {"STA $10,X",
       {0xE7, 0x10},
       {0x12, 0x40, cc()},
       {},
       {0x12, 0x40, cc(), 0x202},
       {{0x50, 0x12}},
       5},
      {"STA ,X", {0xF7}, {0x12, 0x60, cc()}, {}, {0x12, 0x60, cc(), 0x201}, {{0x60, 0x12}}, 4},
      {"LDX #$80", {0xAE, 0x80}, {0, 0, cc()}, {}, {0, 0x80, cc(N), 0x202}, {}, 2},
      {"LDX ,X", {0xFE}, {0, 0x50, cc()}, {{0x50, 0x00}}, {0, 0x00, cc(Z), 0x201}, {}, 3},
      {"LDX $1234",
       {0xCE, 0x12, 0x34},
       {0, 0, cc()},
       {{0x1234, 0x05}},
       {0, 0x05, cc(), 0x203},
       {},
       4},
      {"STX $50", {0xBF, 0x50}, {0, 0x9A, cc()}, {}, {0, 0x9A, cc(N), 0x202}, {{0x50, 0x9A}}, 4},
      {"STX $10,X", {0xEF, 0x10}, {0, 0x40, cc()}, {}, {0, 0x40, cc(), 0x202}, {{0x50, 0x40}}, 5},
      {"STX $0200,X",
       {0xDF, 0x02, 0x00},
       {0, 0x40, cc()},
       {},
       {0, 0x40, cc(), 0x203},
       {{0x240, 0x40}},
       6},
      {"STX $1234", {0xCF, 0x12, 0x34}, {0, 0x00, cc()}, {}, {0, 0x00, cc(Z), 0x203}, {}, 5},
      {"STX ,X", {0xFF}, {0, 0x70, cc()}, {}, {0, 0x70, cc(), 0x201}, {{0x70, 0x70}}, 4},
  });
}

TEST(Cpu6805Instruction, AddAndAddWithCarry) {
  runCases({
      {"ADD #$08: half carry", {0xAB, 0x08}, {0x08, 0, cc()}, {}, {0x10, 0, cc(H), 0x202}, {}, 2},
      {"ADD #$01 to $FF: zero, carry, half carry",
       {0xAB, 0x01},
       {0xFF, 0, cc()},
       {},
       {0x00, 0, cc(H | Z | C), 0x202},
       {},
       2},
      {"ADD #$01 to $7F: negative",
       {0xAB, 0x01},
       {0x7F, 0, cc()},
       {},
       {0x80, 0, cc(H | N), 0x202},
       {},
       2},
      {"ADD $50 clears H and C it did not make",
       {0xBB, 0x50},
       {0x10, 0, cc(H | C)},
       {{0x50, 0x10}},
       {0x20, 0, cc(), 0x202},
       {},
       3},
      {"ADD $0150: carry without half carry",
       {0xCB, 0x01, 0x50},
       {0x80, 0, cc()},
       {{0x150, 0x90}},
       {0x10, 0, cc(C), 0x203},
       {},
       4},
      {"ADD ,X ignores C",
       {0xFB},
       {0x01, 0x50, cc(C)},
       {{0x50, 0x01}},
       {0x02, 0x50, cc(), 0x201},
       {},
       3},
      {"ADC #$00 with C: half carry",
       {0xA9, 0x00},
       {0x0F, 0, cc(C)},
       {},
       {0x10, 0, cc(H), 0x202},
       {},
       2},
      {"ADC $FF,X: $FF + $FF + 1",
       {0xE9, 0xFF},
       {0xFF, 0x01, cc(C)},
       {{0x100, 0xFF}},
       {0xFF, 0x01, cc(H | N | C), 0x202},
       {},
       4},
      {"ADC $0100,X without C",
       {0xD9, 0x01, 0x00},
       {0x22, 0x01, cc()},
       {{0x101, 0x11}},
       {0x33, 0x01, cc(), 0x203},
       {},
       5},
      {"ADC ,X carry into zero",
       {0xF9},
       {0x7F, 0x50, cc(C)},
       {{0x50, 0x80}},
       {0x00, 0x50, cc(H | Z | C), 0x201},
       {},
       3},
  });
}

// H is left as it was by the subtractions and compares.
TEST(Cpu6805Instruction, SubtractAndCompare) {
  runCases({
      {"SUB #$01: half borrow leaves H clear",
       {0xA0, 0x01},
       {0x10, 0, cc()},
       {},
       {0x0F, 0, cc(), 0x202},
       {},
       2},
      {"SUB #$01 leaves H set", {0xA0, 0x01}, {0x10, 0, cc(H)}, {}, {0x0F, 0, cc(H), 0x202}, {}, 2},
      {"SUB $50: borrow",
       {0xB0, 0x50},
       {0x00, 0, cc()},
       {{0x50, 0x01}},
       {0xFF, 0, cc(N | C), 0x202},
       {},
       3},
      {"SUB ,X to zero clears C",
       {0xF0},
       {0x50, 0x50, cc(C)},
       {{0x50, 0x50}},
       {0x00, 0x50, cc(Z), 0x201},
       {},
       3},
      {"SBC #$00 with C from 0",
       {0xA2, 0x00},
       {0x00, 0, cc(C)},
       {},
       {0xFF, 0, cc(N | C), 0x202},
       {},
       2},
      {"SBC $1234 with C",
       {0xC2, 0x12, 0x34},
       {0x05, 0, cc(C)},
       {{0x1234, 0x03}},
       {0x01, 0, cc(), 0x203},
       {},
       4},
      {"SBC $10,X without C",
       {0xE2, 0x10},
       {0x05, 0x40, cc()},
       {{0x50, 0x05}},
       {0x00, 0x40, cc(Z), 0x202},
       {},
       4},
      {"CMP #$05 below: A kept",
       {0xA1, 0x05},
       {0x03, 0, cc(H)},
       {},
       {0x03, 0, cc(H | N | C), 0x202},
       {},
       2},
      {"CMP $0100,X equal",
       {0xD1, 0x01, 0x00},
       {0x42, 0x10, cc(C)},
       {{0x110, 0x42}},
       {0x42, 0x10, cc(Z), 0x203},
       {},
       5},
      {"CMP ,X above",
       {0xF1},
       {0x90, 0x50, cc()},
       {{0x50, 0x10}},
       {0x90, 0x50, cc(N), 0x201},
       {},
       3},
      {"CPX #$7F", {0xA3, 0x7F}, {0, 0x80, cc(N | C)}, {}, {0, 0x80, cc(), 0x202}, {}, 2},
      {"CPX $50 below, H kept",
       {0xB3, 0x50},
       {0, 0x00, cc(H)},
       {{0x50, 0x01}},
       {0, 0x00, cc(H | N | C), 0x202},
       {},
       3},
      {"CPX ,X compares X with itself",
       {0xF3},
       {0, 0x50, cc()},
       {{0x50, 0x50}},
       {0, 0x50, cc(Z), 0x201},
       {},
       3},
      {"CPX $10,X",
       {0xE3, 0x10},
       {0, 0x40, cc()},
       {{0x50, 0x41}},
       {0, 0x40, cc(N | C), 0x202},
       {},
       4},
  });
}

// AND BIT EOR ORA: N Z; C and H unchanged.
TEST(Cpu6805Instruction, Logic) {
  runCases({
      {"AND #$0F to zero keeps C",
       {0xA4, 0x0F},
       {0xF0, 0, cc(C | H)},
       {},
       {0x00, 0, cc(H | Z | C), 0x202},
       {},
       2},
      {"AND $50", {0xB4, 0x50}, {0xF3, 0, cc()}, {{0x50, 0x81}}, {0x81, 0, cc(N), 0x202}, {}, 3},
      {"BIT #$C0 leaves A", {0xA5, 0xC0}, {0x80, 0, cc(Z)}, {}, {0x80, 0, cc(N), 0x202}, {}, 2},
      {"BIT $0150 none in common",
       {0xC5, 0x01, 0x50},
       {0x0F, 0, cc()},
       {{0x150, 0xF0}},
       {0x0F, 0, cc(Z), 0x203},
       {},
       4},
      {"EOR #$0F", {0xA8, 0x0F}, {0xFF, 0, cc()}, {}, {0xF0, 0, cc(N), 0x202}, {}, 2},
      {"EOR ,X with itself",
       {0xF8},
       {0x5A, 0x60, cc()},
       {{0x60, 0x5A}},
       {0x00, 0x60, cc(Z), 0x201},
       {},
       3},
      {"ORA $10,X",
       {0xEA, 0x10},
       {0x0F, 0x40, cc(C)},
       {{0x50, 0xF0}},
       {0xFF, 0x40, cc(N | C), 0x202},
       {},
       4},
      {"ORA $0100,X",
       {0xDA, 0x01, 0x00},
       {0x00, 0x00, cc()},
       {{0x100, 0x00}},
       {0x00, 0x00, cc(Z), 0x203},
       {},
       5},
  });
}

// NEG COM LSR ROR ASR LSL ROL DEC INC TST CLR on memory, A and X.
TEST(Cpu6805Instruction, ReadModifyWrite) {
  runCases({
      {"NEG $50 of 1",
       {0x30, 0x50},
       {0, 0, cc()},
       {{0x50, 0x01}},
       {0, 0, cc(N | C), 0x202},
       {{0x50, 0xFF}},
       5},
      {"NEGA of 0 clears C", {0x40}, {0x00, 0, cc(C | N)}, {}, {0x00, 0, cc(Z), 0x201}, {}, 3},
      {"NEGX of $80", {0x50}, {0, 0x80, cc()}, {}, {0, 0x80, cc(N | C), 0x201}, {}, 3},
      {"NEG $10,X",
       {0x60, 0x10},
       {0, 0x40, cc()},
       {{0x50, 0x7F}},
       {0, 0x40, cc(N | C), 0x202},
       {{0x50, 0x81}},
       6},
      {"COM ,X sets C",
       {0x73},
       {0, 0x50, cc()},
       {{0x50, 0xFF}},
       {0, 0x50, cc(Z | C), 0x201},
       {{0x50, 0x00}},
       5},
      {"COMA", {0x43}, {0x55, 0, cc()}, {}, {0xAA, 0, cc(N | C), 0x201}, {}, 3},
      {"LSR $50 into C, N cleared",
       {0x34, 0x50},
       {0, 0, cc(N)},
       {{0x50, 0x01}},
       {0, 0, cc(Z | C), 0x202},
       {{0x50, 0x00}},
       5},
      {"LSRA of $80", {0x44}, {0x80, 0, cc(C)}, {}, {0x40, 0, cc(), 0x201}, {}, 3},
      {"ROR $10,X: C into bit 7",
       {0x66, 0x10},
       {0, 0x40, cc(C)},
       {{0x50, 0x02}},
       {0, 0x40, cc(N), 0x202},
       {{0x50, 0x81}},
       6},
      {"RORX: bit 0 into C", {0x56}, {0, 0x01, cc()}, {}, {0, 0x00, cc(Z | C), 0x201}, {}, 3},
      {"ASR ,X keeps bit 7",
       {0x77},
       {0, 0x50, cc()},
       {{0x50, 0x81}},
       {0, 0x50, cc(N | C), 0x201},
       {{0x50, 0xC0}},
       5},
      {"ASRA of $40", {0x47}, {0x40, 0, cc(C)}, {}, {0x20, 0, cc(), 0x201}, {}, 3},
      {"LSL $50: bit 7 into C",
       {0x38, 0x50},
       {0, 0, cc()},
       {{0x50, 0x80}},
       {0, 0, cc(Z | C), 0x202},
       {{0x50, 0x00}},
       5},
      {"LSLX", {0x58}, {0, 0x41, cc(C)}, {}, {0, 0x82, cc(N), 0x201}, {}, 3},
      {"ROL ,X: C into bit 0",
       {0x79},
       {0, 0x50, cc(C)},
       {{0x50, 0x80}},
       {0, 0x50, cc(C), 0x201},
       {{0x50, 0x01}},
       5},
      {"ROLA without C", {0x49}, {0x40, 0, cc()}, {}, {0x80, 0, cc(N), 0x201}, {}, 3},
      {"DEC $50 to zero keeps C",
       {0x3A, 0x50},
       {0, 0, cc(C)},
       {{0x50, 0x01}},
       {0, 0, cc(Z | C), 0x202},
       {{0x50, 0x00}},
       5},
      {"DECX of 0", {0x5A}, {0, 0x00, cc()}, {}, {0, 0xFF, cc(N), 0x201}, {}, 3},
      {"DEC $FF,X",
       {0x6A, 0xFF},
       {0, 0x02, cc()},
       {{0x101, 0x80}},
       {0, 0x02, cc(), 0x202},
       {{0x101, 0x7F}},
       6},
      {"INC ,X of $FF keeps C",
       {0x7C},
       {0, 0x50, cc(C)},
       {{0x50, 0xFF}},
       {0, 0x50, cc(Z | C), 0x201},
       {{0x50, 0x00}},
       5},
      {"INCA of $7F", {0x4C}, {0x7F, 0, cc()}, {}, {0x80, 0, cc(N), 0x201}, {}, 3},
      {"INC $50",
       {0x3C, 0x50},
       {0, 0, cc()},
       {{0x50, 0x10}},
       {0, 0, cc(), 0x202},
       {{0x50, 0x11}},
       5},
      {"TST $50 writes nothing",
       {0x3D, 0x50},
       {0, 0, cc(C)},
       {{0x50, 0x80}},
       {0, 0, cc(N | C), 0x202},
       {},
       4},
      {"TSTA", {0x4D}, {0x00, 0, cc(N)}, {}, {0x00, 0, cc(Z), 0x201}, {}, 3},
      {"TSTX", {0x5D}, {0, 0x01, cc(Z)}, {}, {0, 0x01, cc(), 0x201}, {}, 3},
      {"TST $10,X", {0x6D, 0x10}, {0, 0x40, cc()}, {{0x50, 0x00}}, {0, 0x40, cc(Z), 0x202}, {}, 5},
      {"TST ,X", {0x7D}, {0, 0x50, cc()}, {{0x50, 0xFF}}, {0, 0x50, cc(N), 0x201}, {}, 4},
      {"CLR $50",
       {0x3F, 0x50},
       {0, 0, cc(N | C)},
       {{0x50, 0x99}},
       {0, 0, cc(Z | C), 0x202},
       {{0x50, 0x00}},
       5},
      {"CLRA", {0x4F}, {0x12, 0, cc(N)}, {}, {0x00, 0, cc(Z), 0x201}, {}, 3},
      {"CLRX", {0x5F}, {0, 0x12, cc()}, {}, {0, 0x00, cc(Z), 0x201}, {}, 3},
      {"CLR $10,X",
       {0x6F, 0x10},
       {0, 0x40, cc()},
       {{0x50, 0x99}},
       {0, 0x40, cc(Z), 0x202},
       {{0x50, 0x00}},
       6},
      {"CLR ,X",
       {0x7F},
       {0, 0x50, cc()},
       {{0x50, 0x99}},
       {0, 0x50, cc(Z), 0x201},
       {{0x50, 0x00}},
       5},
  });
}

// BRSET/BRCLR put the tested bit in C and branch from the next instruction
// (PC + 3); BSET/BCLR change one bit and no flags.
TEST(Cpu6805Instruction, BitManipulation) {
  runCases({
      {"BRSET0 $50 taken forward",
       {0x00, 0x50, 0x10},
       {0, 0, cc()},
       {{0x50, 0x01}},
       {0, 0, cc(C), 0x213},
       {},
       5},
      {"BRSET0 $50 not taken clears C",
       {0x00, 0x50, 0x10},
       {0, 0, cc(C)},
       {{0x50, 0xFE}},
       {0, 0, cc(), 0x203},
       {},
       5},
      {"BRSET5 $50 tests bit 5",
       {0x0A, 0x50, 0x02},
       {0, 0, cc()},
       {{0x50, 0x20}},
       {0, 0, cc(C), 0x205},
       {},
       5},
      {"BRSET5 $50 ignores other bits",
       {0x0A, 0x50, 0x02},
       {0, 0, cc()},
       {{0x50, 0xDF}},
       {0, 0, cc(), 0x203},
       {},
       5},
      {"BRCLR7 $50 taken back to itself",
       {0x0F, 0x50, 0xFD},
       {0, 0, cc(C | Z)},
       {{0x50, 0x7F}},
       {0, 0, cc(Z), 0x200},
       {},
       5},
      {"BRCLR7 $50 not taken sets C",
       {0x0F, 0x50, 0xFD},
       {0, 0, cc()},
       {{0x50, 0x80}},
       {0, 0, cc(C), 0x203},
       {},
       5},
      {"BRCLR2 $FF", {0x05, 0xFF, 0x80}, {0, 0, cc()}, {{0xFF, 0xFB}}, {0, 0, cc(), 0x0183}, {}, 5},
      {"BSET3 $50",
       {0x16, 0x50},
       {0, 0, cc(Z)},
       {{0x50, 0x00}},
       {0, 0, cc(Z), 0x202},
       {{0x50, 0x08}},
       5},
      {"BSET0 $00",
       {0x10, 0x00},
       {0, 0, cc()},
       {{0x00, 0xF0}},
       {0, 0, cc(), 0x202},
       {{0x00, 0xF1}},
       5},
      {"BCLR7 $50",
       {0x1F, 0x50},
       {0, 0, cc(N)},
       {{0x50, 0xFF}},
       {0, 0, cc(N), 0x202},
       {{0x50, 0x7F}},
       5},
      {"BCLR4 $FF",
       {0x19, 0xFF},
       {0, 0, cc()},
       {{0xFF, 0x10}},
       {0, 0, cc(), 0x202},
       {{0xFF, 0x00}},
       5},
  });
}

// Each relative branch, with a CCR that takes it and one that does not.
TEST(Cpu6805Instruction, RelativeBranches) {
  struct Branch {
    const char* name;
    uint8_t opcode;
    uint8_t taken_ccr, untaken_ccr;
  };
  const Branch branches[] = {
      {"BRA", 0x20, cc(), cc()},  // never untaken: both runs take it
      {"BRN", 0x21, cc(), cc()},  // never taken
      {"BHI", 0x22, cc(), cc(Z)},      {"BHI on C", 0x22, cc(N | H), cc(C)},
      {"BLS", 0x23, cc(C), cc(N)},     {"BLS on Z", 0x23, cc(Z), cc()},
      {"BCC", 0x24, cc(Z | N), cc(C)}, {"BCS", 0x25, cc(C), cc(Z)},
      {"BNE", 0x26, cc(C), cc(Z)},     {"BEQ", 0x27, cc(Z), cc(C | N)},
      {"BHCC", 0x28, cc(C), cc(H)},    {"BHCS", 0x29, cc(H), cc(C)},
      {"BPL", 0x2A, cc(Z), cc(N)},     {"BMI", 0x2B, cc(N), cc(Z | C)},
      {"BMC", 0x2C, cc(C), cc(I)},     {"BMS", 0x2D, cc(I), cc(H)},
  };
  for (const Branch& b : branches) {
    for (bool taken : {true, false}) {
      SCOPED_TRACE(std::string(b.name) + (taken ? " taken" : " not taken"));
      bool takes = b.opcode == 0x20 || (b.opcode != 0x21 && taken);
      FlatBus bus;
      bus.load(0x0200, {b.opcode, 0xF0});  // back 16 bytes from $0202
      Cpu6805 cpu(bus);
      cpu.regs().pc = 0x0200;
      cpu.regs().ccr = taken ? b.taken_ccr : b.untaken_ccr;
      uint8_t ccr = cpu.regs().ccr;
      EXPECT_EQ(cpu.step(), 3);
      EXPECT_EQ(hex(cpu.regs().pc), hex(takes ? 0x01F2 : 0x0202));
      EXPECT_EQ(hex(cpu.regs().ccr), hex(ccr));
    }
  }
}

TEST(Cpu6805Instruction, BranchesOnTheIrqPin) {
  for (bool high : {true, false}) {
    FlatBus bus;
    bus.irq_high = high;
    bus.load(0x0200, {0x2E, 0x7F, 0x2F, 0x10});  // BIL +$7F; BIH +$10
    Cpu6805 cpu(bus);
    cpu.regs().pc = 0x0200;
    EXPECT_EQ(cpu.step(), 3);
    EXPECT_EQ(hex(cpu.regs().pc), hex(high ? 0x0202 : 0x0281));
    cpu.regs().pc = 0x0202;
    EXPECT_EQ(cpu.step(), 3);
    EXPECT_EQ(hex(cpu.regs().pc), hex(high ? 0x0214 : 0x0204));
  }
}

TEST(Cpu6805Instruction, JumpsAndSubroutines) {
  runCases({
      {"JMP $80", {0xBC, 0x80}, {0, 0, cc()}, {}, {0, 0, cc(), 0x0080}, {}, 2},
      {"JMP $1234", {0xCC, 0x12, 0x34}, {0, 0, cc()}, {}, {0, 0, cc(), 0x1234}, {}, 3},
      {"JMP $0100,X", {0xDC, 0x01, 0x00}, {0, 0x05, cc()}, {}, {0, 0x05, cc(), 0x0105}, {}, 4},
      {"JMP $10,X", {0xEC, 0x10}, {0, 0xF8, cc()}, {}, {0, 0xF8, cc(), 0x0108}, {}, 3},
      {"JMP ,X", {0xFC}, {0, 0x40, cc()}, {}, {0, 0x40, cc(), 0x0040}, {}, 2},
      {"JSR $80 pushes $0202, low byte first",
       {0xBD, 0x80},
       {0, 0, cc()},
       {},
       {0, 0, cc(), 0x0080, 0xFD},
       {{0xFF, 0x02}, {0xFE, 0x02}},
       5},
      {"JSR $1234",
       {0xCD, 0x12, 0x34},
       {0, 0, cc()},
       {},
       {0, 0, cc(), 0x1234, 0xFD},
       {{0xFF, 0x03}, {0xFE, 0x02}},
       6},
      {"JSR $0100,X",
       {0xDD, 0x01, 0x00},
       {0, 0x01, cc()},
       {},
       {0, 0x01, cc(), 0x0101, 0xFD},
       {{0xFF, 0x03}, {0xFE, 0x02}},
       7},
      {"JSR $10,X",
       {0xED, 0x10},
       {0, 0x01, cc()},
       {},
       {0, 0x01, cc(), 0x0011, 0xFD},
       {{0xFF, 0x02}, {0xFE, 0x02}},
       6},
      {"JSR ,X",
       {0xFD},
       {0, 0x60, cc()},
       {},
       {0, 0x60, cc(), 0x0060, 0xFD},
       {{0xFF, 0x01}, {0xFE, 0x02}},
       5},
      {"BSR back to itself",
       {0xAD, 0xFE},
       {0, 0, cc()},
       {},
       {0, 0, cc(), 0x0200, 0xFD},
       {{0xFF, 0x02}, {0xFE, 0x02}},
       6},
      {"BSR forward",
       {0xAD, 0x10},
       {0, 0, cc()},
       {},
       {0, 0, cc(), 0x0212, 0xFD},
       {{0xFF, 0x02}, {0xFE, 0x02}},
       6},
      {"JSR at the bottom of the stack wraps SP to $FF",
       {0xBD, 0x80},
       {0, 0, cc(), 0, 0xC1},
       {},
       {0, 0, cc(), 0x0080, 0xFF},
       {{0xC1, 0x02}, {0xC0, 0x02}},
       5},
      {"RTS",
       {0x81},
       {0, 0, cc(), 0, 0xFD},
       {{0xFE, 0x12}, {0xFF, 0x34}},
       {0, 0, cc(), 0x1234, 0xFF},
       {},
       6},
      {"RTS across the wrap",
       {0x81},
       {0, 0, cc(), 0, 0xFF},
       {{0xC0, 0x12}, {0xC1, 0x34}},
       {0, 0, cc(), 0x1234, 0xC1},
       {},
       6},
  });
}

TEST(Cpu6805Instruction, Control) {
  runCases({
      {"MUL clears H and C, keeps N Z",
       {0x42},
       {0x34, 0x12, cc(H | N | Z | C)},
       {},
       {0xA8, 0x03, cc(N | Z), 0x201},
       {},
       11},
      {"MUL $FF * $FF", {0x42}, {0xFF, 0xFF, cc()}, {}, {0x01, 0xFE, cc(), 0x201}, {}, 11},
      {"MUL by 0", {0x42}, {0x00, 0x99, cc(C)}, {}, {0x00, 0x00, cc(), 0x201}, {}, 11},
      {"TAX: no flags", {0x97}, {0x00, 0x55, cc(N)}, {}, {0x00, 0x00, cc(N), 0x201}, {}, 2},
      {"TXA: no flags", {0x9F}, {0x55, 0x80, cc(Z)}, {}, {0x80, 0x80, cc(Z), 0x201}, {}, 2},
      {"CLC", {0x98}, {0, 0, cc(C | Z)}, {}, {0, 0, cc(Z), 0x201}, {}, 2},
      {"SEC", {0x99}, {0, 0, cc(N)}, {}, {0, 0, cc(N | C), 0x201}, {}, 2},
      {"CLI", {0x9A}, {0, 0, cc(I | H)}, {}, {0, 0, cc(H), 0x201}, {}, 2},
      {"SEI", {0x9B}, {0, 0, cc(C)}, {}, {0, 0, cc(I | C), 0x201}, {}, 2},
      {"RSP", {0x9C}, {0, 0, cc(), 0, 0xC5}, {}, {0, 0, cc(), 0x201, 0xFF}, {}, 2},
      {"NOP", {0x9D}, {1, 2, cc(Z)}, {}, {1, 2, cc(Z), 0x201}, {}, 2},
      {"SWI stacks PCL PCH X A CCR, sets I",
       {0x83},
       {0x11, 0x22, cc(N | C)},
       {},
       {0x11, 0x22, cc(I | N | C), 0x0400, 0xFA},
       {{0xFF, 0x01}, {0xFE, 0x02}, {0xFD, 0x22}, {0xFC, 0x11}, {0xFB, cc(N | C)}},
       10},
      {"SWI wraps the stack at $C0",
       {0x83},
       {0x11, 0x22, cc(), 0, 0xC1},
       {},
       {0x11, 0x22, cc(I), 0x0400, 0xFC},
       {{0xC1, 0x01}, {0xC0, 0x02}, {0xFF, 0x22}, {0xFE, 0x11}, {0xFD, cc()}},
       10},
      {"RTI pulls CCR A X PCH PCL; CCR bits 7-5 read 1",
       {0x80},
       {0, 0, cc(I), 0, 0xFA},
       {{0xFB, 0x13}, {0xFC, 0xAA}, {0xFD, 0xBB}, {0xFE, 0x12}, {0xFF, 0x34}},
       {0xAA, 0xBB, cc(H | Z | C), 0x1234, 0xFF},
       {},
       9},
      {"RTI across the wrap",
       {0x80},
       {0, 0, cc(I), 0, 0xFC},
       {{0xFD, 0x04}, {0xFE, 0x01}, {0xFF, 0x02}, {0xC0, 0x03}, {0xC1, 0x04}},
       {0x01, 0x02, cc(N), 0x0304, 0xC1},
       {},
       9},
  });
}

TEST(Cpu6805Instruction, UndefinedOpcodesAreTwoCycleNoOperations) {
  const uint8_t undefined[] = {0x31, 0x32, 0x35, 0x3B, 0x3E, 0x41, 0x45, 0x4B, 0x4E, 0x51,
                               0x52, 0x55, 0x5B, 0x5E, 0x61, 0x62, 0x65, 0x6B, 0x6E, 0x71,
                               0x72, 0x75, 0x7B, 0x7E, 0x82, 0x84, 0x85, 0x86, 0x87, 0x88,
                               0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x90, 0x91, 0x92, 0x93, 0x94,
                               0x95, 0x96, 0x9E, 0xA7, 0xAC, 0xAF};
  ASSERT_EQ(std::size(undefined), 46u);
  FlatBus bus;
  for (int opcode = 0; opcode < 256; ++opcode) {
    bool is_undefined =
        std::find(std::begin(undefined), std::end(undefined), opcode) != std::end(undefined);
    bus.mem[0x0200] = static_cast<uint8_t>(opcode);
    auto before = bus.mem;
    Cpu6805 cpu(bus);
    cpu.regs() = {0x12, 0x34, 0xC0, 0x0200, cc(N)};
    int cycles = cpu.step();
    SCOPED_TRACE(hex(opcode));
    EXPECT_EQ(cpu.illegalOpcodes(), is_undefined ? 1u : 0u);
    // The opcode map the disassembler reads agrees with the decode table.
    EXPECT_EQ(kOpcodes[opcode].mode == AddressMode::kUndefined, is_undefined);
    if (is_undefined) {
      EXPECT_EQ(cycles, 2);
      EXPECT_EQ(hex(cpu.regs().pc), hex(0x0201));
      EXPECT_EQ(cpu.regs().a, 0x12);
      EXPECT_EQ(cpu.regs().x, 0x34);
      EXPECT_EQ(cpu.regs().sp, 0xC0);
      EXPECT_EQ(hex(cpu.regs().ccr), hex(cc(N)));
      EXPECT_TRUE(bus.mem == before);
    } else {
      EXPECT_GE(cycles, 2);
    }
    bus.mem = before;
  }
}

// ---- Small programs -----------------------------------------------------

struct Program {
  FlatBus bus;
  Cpu6805 cpu{bus};
  long cycles = 0;

  explicit Program(const std::vector<uint8_t>& code, uint16_t at = 0x0200) {
    bus.load(at, code);
    cpu.regs() = {0, 0, 0xFF, at, cc(I)};
  }
  // Runs `steps` steps and returns the cycles they took.
  long run(int steps) {
    long sum = 0;
    for (int i = 0; i < steps; ++i) sum += cpu.step();
    cycles += sum;
    return sum;
  }
  // Runs until PC is `address` (at most `limit` steps) and returns whether
  // it got there.
  bool runTo(uint16_t address, int limit = 10000) {
    for (int i = 0; i < limit && cpu.regs().pc != address; ++i) cycles += cpu.step();
    return cpu.regs().pc == address;
  }
};

TEST(Cpu6805Program, CountingLoop) {
  Program p({
      0xA6, 0x05,  // 0200       LDA #5
      0x5F,        // 0202       CLRX
      0x5C,        // 0203 loop: INCX
      0x4A,        // 0204       DECA
      0x26, 0xFC,  // 0205       BNE loop
      0x20, 0xFE,  // 0207       BRA *
  });
  ASSERT_TRUE(p.runTo(0x0207));
  EXPECT_EQ(p.cpu.regs().x, 5);
  EXPECT_EQ(p.cpu.regs().a, 0);
  EXPECT_EQ(hex(p.cpu.regs().ccr), hex(cc(I | Z)));
  EXPECT_EQ(p.cycles, 2 + 3 + 5 * (3 + 3 + 3));
  EXPECT_EQ(p.run(3), 9);  // BRA * keeps branching to itself
  EXPECT_EQ(hex(p.cpu.regs().pc), hex(0x0207));
}

TEST(Cpu6805Program, NestedSubroutines) {
  Program p({
      0xAD, 0x05,        // 0200       BSR sub1
      0xCD, 0x03, 0x00,  // 0202       JSR $0300
      0x20, 0xFE,        // 0205       BRA *
      0x4C,              // 0207 sub1: INCA
      0xBD, 0x80,        // 0208       JSR $80
      0x81,              // 020A       RTS
  });
  p.bus.load(0x0300, {0xAB, 0x10, 0x81});  // 0300: ADD #$10; RTS
  p.bus.load(0x0080, {0x5C, 0x81});        // 0080: INCX; RTS
  ASSERT_TRUE(p.runTo(0x0205));
  EXPECT_EQ(p.cpu.regs().a, 0x11);
  EXPECT_EQ(p.cpu.regs().x, 0x01);
  EXPECT_EQ(hex(p.cpu.regs().sp), hex(0xFF));
  // What the calls left on the stack: JSR $0300's return over BSR's, and
  // JSR $80's one level deeper.
  EXPECT_EQ(p.bus.mem[0xFF], 0x05);
  EXPECT_EQ(p.bus.mem[0xFE], 0x02);
  EXPECT_EQ(p.bus.mem[0xFD], 0x0A);
  EXPECT_EQ(p.bus.mem[0xFC], 0x02);
  EXPECT_EQ(p.cycles, 6 + 3 + 5 + 3 + 6 + 6 + 6 + 2 + 6);
}

// Recursion until X runs out: 32 calls fill the 64-byte stack exactly and
// all return; a 33rd call wraps to $FF and overwrites the first return.
TEST(Cpu6805Program, StackWrapsAtC0) {
  const std::vector<uint8_t> code = {
      0xAE, 0x00,  // 0200       LDX #depth (patched)
      0xAD, 0x02,  // 0202       BSR down
      0x20, 0xFE,  // 0204 done: BRA *
      0x5A,        // 0206 down: DECX
      0x27, 0x02,  // 0207       BEQ back
      0xAD, 0xFB,  // 0209       BSR down
      0x81,        // 020B back: RTS
  };
  {
    Program p(code);
    p.bus.mem[0x0201] = 32;
    p.bus.mem[0xBF] = 0x77;
    ASSERT_TRUE(p.runTo(0x020B));
    EXPECT_EQ(hex(p.cpu.regs().sp), hex(0xFF)) << "64 bytes pushed";
    EXPECT_EQ(p.bus.mem[0xC1], 0x0B) << "the 32nd call's PCL at $C1";
    EXPECT_EQ(p.bus.mem[0xC0], 0x02);
    ASSERT_TRUE(p.runTo(0x0204));
    EXPECT_EQ(hex(p.cpu.regs().sp), hex(0xFF));
    EXPECT_EQ(p.bus.mem[0xBF], 0x77) << "nothing below the stack";
  }
  {
    Program p(code);
    p.bus.mem[0x0201] = 33;
    p.bus.mem[0xBF] = 0x77;
    ASSERT_TRUE(p.runTo(0x020B));
    EXPECT_EQ(hex(p.cpu.regs().sp), hex(0xFD));
    EXPECT_EQ(p.bus.mem[0xFF], 0x0B) << "the 33rd call over the first";
    EXPECT_EQ(p.bus.mem[0xFE], 0x02);
    EXPECT_EQ(p.bus.mem[0xBF], 0x77);
  }
}

TEST(Cpu6805Program, SoftwareInterruptAndReturn) {
  Program p({
      0x9A,        // 0200 CLI
      0xA6, 0x42,  // 0201 LDA #$42
      0xAE, 0x17,  // 0203 LDX #$17
      0x83,        // 0205 SWI
      0x20, 0xFE,  // 0206 BRA *
  });
  p.bus.vector(Cpu6805::kSwiVector, 0x0400);
  p.bus.load(0x0400, {
                         0x4F,        // 0400 CLRA
                         0x5F,        // 0401 CLRX
                         0x3C, 0x50,  // 0402 INC $50
                         0x80,        // 0404 RTI
                     });
  p.run(4);
  EXPECT_EQ(hex(p.cpu.regs().pc), hex(0x0400));
  EXPECT_EQ(hex(p.cpu.regs().ccr), hex(cc(I)));
  EXPECT_EQ(hex(p.bus.mem[0xFB]), hex(cc())) << "the CCR from before SWI";
  ASSERT_TRUE(p.runTo(0x0206));
  EXPECT_EQ(p.cpu.regs().a, 0x42);
  EXPECT_EQ(p.cpu.regs().x, 0x17);
  EXPECT_EQ(hex(p.cpu.regs().ccr), hex(cc())) << "RTI restores I clear";
  EXPECT_EQ(p.bus.mem[0x50], 1);
  EXPECT_EQ(p.cycles, 2 + 2 + 2 + 10 + 3 + 3 + 5 + 9);
}

// A handler that acknowledges its source (a write to $0000), counts in
// $51 and returns.
const std::vector<uint8_t> kAckHandler = {
    0xB7, 0x00,  // 0300 STA $00
    0x3C, 0x51,  // 0302 INC $51
    0x80,        // 0304 RTI
};

TEST(Cpu6805Program, PendingInterruptIsTakenOnceIClears) {
  Program p({
      0xA6, 0x11,  // 0200       LDA #$11
      0x9A,        // 0202       CLI
      0x20, 0xFE,  // 0203 loop: BRA loop
  });
  p.bus.vector(0x1FF2, 0x0300);
  p.bus.load(0x0300, kAckHandler);
  p.bus.pending = 0x1FF2;
  p.cpu.regs().x = 0x22;
  EXPECT_EQ(p.run(1), 2) << "masked: LDA runs";
  EXPECT_EQ(p.bus.interrupt_polls, 0) << "not asked while I is set";
  EXPECT_EQ(p.run(1), 2) << "CLI";
  EXPECT_EQ(p.run(1), Cpu6805::kInterruptCycles);
  EXPECT_EQ(hex(p.cpu.regs().pc), hex(0x0300));
  EXPECT_EQ(hex(p.cpu.regs().sp), hex(0xFA));
  EXPECT_EQ(hex(p.cpu.regs().ccr), hex(cc(I)));
  // The frame: PCL PCH X A CCR, the PC being the next instruction's.
  const uint8_t frame[] = {0x03, 0x02, 0x22, 0x11, cc()};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(hex(p.bus.mem[0xFF - i]), hex(frame[i])) << i;
  ASSERT_TRUE(p.runTo(0x0203, 4));
  EXPECT_EQ(hex(p.cpu.regs().ccr), hex(cc()));
  p.run(20);
  EXPECT_EQ(p.bus.mem[0x51], 1) << "taken once: the handler acknowledged it";
}

TEST(Cpu6805Program, PendingInterruptStaysMaskedUnderSei) {
  Program p({
      0x9B,        // 0200       SEI
      0x20, 0xFE,  // 0201 loop: BRA loop
  });
  p.cpu.regs().ccr = cc();
  p.bus.vector(0x1FF2, 0x0300);
  p.bus.load(0x0300, kAckHandler);
  p.run(1);
  p.bus.pending = 0x1FF2;
  p.run(50);
  EXPECT_EQ(hex(p.cpu.regs().pc), hex(0x0201));
  EXPECT_EQ(p.bus.mem[0x51], 0);
}

TEST(Cpu6805Program, WaitUntilAnInterruptWakesTheCore) {
  Program p({
      0x8F,        // 0200 WAIT
      0x3C, 0x52,  // 0201 INC $52
      0x20, 0xFE,  // 0203 BRA *
  });
  p.bus.vector(0x1FF2, 0x0300);
  p.bus.load(0x0300, kAckHandler);
  EXPECT_EQ(p.run(1), 2);
  EXPECT_TRUE(p.cpu.waiting());
  EXPECT_EQ(hex(p.cpu.regs().ccr), hex(cc())) << "WAIT clears I";
  EXPECT_EQ(p.run(100), 0) << "nothing runs while waiting";
  EXPECT_EQ(hex(p.cpu.regs().pc), hex(0x0201));

  p.bus.pending = 0x1FF2;
  EXPECT_EQ(p.run(1), Cpu6805::kInterruptCycles);
  EXPECT_FALSE(p.cpu.waiting());
  EXPECT_EQ(hex(p.cpu.regs().pc), hex(0x0300));
  EXPECT_EQ(p.bus.mem[0xFF], 0x01) << "returns after WAIT";
  ASSERT_TRUE(p.runTo(0x0203, 10));
  EXPECT_EQ(p.bus.mem[0x51], 1);
  EXPECT_EQ(p.bus.mem[0x52], 1);
}

TEST(Cpu6805Program, StopUntilAnInterruptOrReset) {
  Program p({
      0x8E,        // 0200 STOP
      0x20, 0xFE,  // 0201 BRA *
  });
  p.bus.vector(Cpu6805::kResetVector, 0x0200);
  p.bus.vector(0x1FFA, 0x0300);
  p.bus.load(0x0300, kAckHandler);
  EXPECT_EQ(p.run(1), 2);
  EXPECT_TRUE(p.cpu.stopped());
  EXPECT_EQ(p.run(10), 0);
  p.cpu.reset();
  EXPECT_FALSE(p.cpu.stopped());
  EXPECT_EQ(hex(p.cpu.regs().ccr & I), hex(I)) << "reset sets I";
  EXPECT_EQ(p.run(1), 2) << "STOP again";
  p.bus.pending = 0x1FFA;
  EXPECT_EQ(p.run(1), Cpu6805::kInterruptCycles);
  EXPECT_FALSE(p.cpu.stopped());
  ASSERT_TRUE(p.runTo(0x0201, 10));
}

TEST(Cpu6805Program, ResetLoadsThePcFromTheVectorWithTheStackAtFF) {
  FlatBus bus;
  bus.vector(Cpu6805::kResetVector, 0x1234);
  Cpu6805 cpu(bus);
  cpu.regs() = {1, 2, 0xC3, 0x0500, cc()};
  cpu.reset();
  EXPECT_EQ(hex(cpu.regs().pc), hex(0x1234));
  EXPECT_EQ(hex(cpu.regs().sp), hex(0xFF));
  EXPECT_EQ(cpu.regs().ccr & I, I);
}

// Arbitrary bytes as code, with interrupts arriving at random: every step
// returns a count the table allows (0 only while halted), and the stack
// never leaves $C0-$FF.
TEST(Cpu6805Program, ArbitraryCodeNeverLeavesTheRules) {
  FlatBus bus;
  std::mt19937 rng(1);
  for (auto& b : bus.mem) b = static_cast<uint8_t>(rng());
  Cpu6805 cpu(bus);
  cpu.reset();
  bus.ack_address = 0x0000;
  for (int i = 0; i < 200000; ++i) {
    if (rng() % 64 == 0) bus.pending = 0x1FF2;
    bool halted = cpu.waiting() || cpu.stopped();
    int cycles = cpu.step();
    if (halted && cycles == 0) {
      bus.pending = 0x1FF2;  // wake it
      continue;
    }
    ASSERT_GE(cycles, 2) << "step " << i;
    ASSERT_LE(cycles, 11) << "step " << i;
    ASSERT_GE(cpu.regs().sp, 0xC0) << "step " << i;
  }
  EXPECT_GT(cpu.illegalOpcodes(), 0u);
}

// ---- A self-checking program ---------------------------------------------
//
// Each check stores its number in $40, computes, and compares; any wrong
// result ends in `fail: BRA fail` at $0205, the end of all in `pass: BRA
// pass` at $0203.  Assembled with an HC05 assembler; its listing is below.

const std::vector<uint8_t> kSelfCheck = {
    // testno = 0x40 ; the check under way
    // lo = 0x50
    // tmp = 0x52
    // count = 0x54
    // swiseen = 0x55
    // dst = 0x60 ; 4 bytes
    0xCC, 0x02, 0x0C,  // 0200 start: jmp main
    0x20, 0xFE,        // 0203 pass: bra pass
    0x20, 0xFE,        // 0205 fail: bra fail
    // Returns if the caller's compare found equality, else fails.
    0x27, 0x02,  // 0207 eq: beq 1$
    0x20, 0xFA,  // 0209 bra fail
    0x81,        // 020B 1$: rts
    0x9C,        // 020C main: rsp
    0x3F, 0x55,  // 020D clr *swiseen
    // 1: $12FF + $0001 = $1300 (ADD, then ADC takes the carry)
    0xA6, 0x01,        // 020F lda #1
    0xB7, 0x40,        // 0211 sta *testno
    0xA6, 0xFF,        // 0213 lda #0xFF
    0xAB, 0x01,        // 0215 add #0x01
    0xB7, 0x50,        // 0217 sta *lo
    0xA6, 0x12,        // 0219 lda #0x12
    0xA9, 0x00,        // 021B adc #0x00
    0xA1, 0x13,        // 021D cmp #0x13
    0xCD, 0x02, 0x07,  // 021F jsr eq
    0xB6, 0x50,        // 0222 lda *lo
    0xA1, 0x00,        // 0224 cmp #0x00
    0xCD, 0x02, 0x07,  // 0226 jsr eq
    // 2: $1300 - $0001 = $12FF (SUB, then SBC takes the borrow)
    0xA6, 0x02,        // 0229 lda #2
    0xB7, 0x40,        // 022B sta *testno
    0x4F,              // 022D clra
    0xA0, 0x01,        // 022E sub #0x01
    0xB7, 0x50,        // 0230 sta *lo
    0xA6, 0x13,        // 0232 lda #0x13
    0xA2, 0x00,        // 0234 sbc #0x00
    0xA1, 0x12,        // 0236 cmp #0x12
    0xCD, 0x02, 0x07,  // 0238 jsr eq
    0xB6, 0x50,        // 023B lda *lo
    0xA1, 0xFF,        // 023D cmp #0xFF
    0xCD, 0x02, 0x07,  // 023F jsr eq
    // 3: $0C * $0B = $0084, with C cleared
    0xA6, 0x03,        // 0242 lda #3
    0xB7, 0x40,        // 0244 sta *testno
    0x99,              // 0246 sec
    0xAE, 0x0C,        // 0247 ldx #0x0C
    0xA6, 0x0B,        // 0249 lda #0x0B
    0x42,              // 024B mul
    0x24, 0x03,        // 024C bcc 3$
    0xCC, 0x02, 0x05,  // 024E jmp fail
    0xA1, 0x84,        // 0251 3$: cmp #0x84
    0xCD, 0x02, 0x07,  // 0253 jsr eq
    0xA3, 0x00,        // 0256 cpx #0
    0xCD, 0x02, 0x07,  // 0258 jsr eq
    // 4: the set bits of $B5, shifted into C and added (5)
    0xA6, 0x04,        // 025B lda #4
    0xB7, 0x40,        // 025D sta *testno
    0x3F, 0x54,        // 025F clr *count
    0xA6, 0xB5,        // 0261 lda #0xB5
    0xAE, 0x08,        // 0263 ldx #8
    0x44,              // 0265 4$: lsra
    0xB7, 0x52,        // 0266 sta *tmp
    0xB6, 0x54,        // 0268 lda *count
    0xA9, 0x00,        // 026A adc #0
    0xB7, 0x54,        // 026C sta *count
    0xB6, 0x52,        // 026E lda *tmp
    0x5A,              // 0270 decx
    0x26, 0xF2,        // 0271 bne 4$
    0xB6, 0x54,        // 0273 lda *count
    0xA1, 0x05,        // 0275 cmp #5
    0xCD, 0x02, 0x07,  // 0277 jsr eq
    // 5: a table copied (eeff,X to ff,X) and summed (,X): 1+2+3+4
    0xA6, 0x05,        // 027A lda #5
    0xB7, 0x40,        // 027C sta *testno
    0x5F,              // 027E clrx
    0xD6, 0x03, 0x9C,  // 027F 5$: lda table,x
    0xE7, 0x60,        // 0282 sta *dst,x
    0x5C,              // 0284 incx
    0xA3, 0x04,        // 0285 cpx #4
    0x26, 0xF6,        // 0287 bne 5$
    0x4F,              // 0289 clra
    0xAE, 0x60,        // 028A ldx #dst
    0xFB,              // 028C 6$: add ,x
    0x5C,              // 028D incx
    0xA3, 0x64,        // 028E cpx #dst+4
    0x25, 0xFA,        // 0290 blo 6$
    0xA1, 0x0A,        // 0292 cmp #10
    0xCD, 0x02, 0x07,  // 0294 jsr eq
    // 6: unsigned compares
    0xA6, 0x06,        // 0297 lda #6
    0xB7, 0x40,        // 0299 sta *testno
    0xA6, 0x80,        // 029B lda #0x80
    0xA1, 0x7F,        // 029D cmp #0x7F
    0x22, 0x03,        // 029F bhi 7$
    0xCC, 0x02, 0x05,  // 02A1 jmp fail
    0xA1, 0x80,        // 02A4 7$: cmp #0x80
    0x23, 0x03,        // 02A6 bls 8$
    0xCC, 0x02, 0x05,  // 02A8 jmp fail
    0xA1, 0x81,        // 02AB 8$: cmp #0x81
    0x25, 0x03,        // 02AD blo 9$
    0xCC, 0x02, 0x05,  // 02AF jmp fail
    0xA1, 0x80,        // 02B2 9$: cmp #0x80
    0x24, 0x03,        // 02B4 bhs 10$
    0xCC, 0x02, 0x05,  // 02B6 jmp fail
    // 10$:
    // 7: BRSET/BRCLR with the bit in C; BSET/BCLR
    0xA6, 0x07,        // 02B9 lda #7
    0xB7, 0x40,        // 02BB sta *testno
    0xA6, 0x28,        // 02BD lda #0x28
    0xB7, 0x52,        // 02BF sta *tmp
    0x05, 0x52, 0x03,  // 02C1 brclr #2,*tmp,11$
    0xCC, 0x02, 0x05,  // 02C4 jmp fail
    0x25, 0x03,        // 02C7 11$: bcs 12$
    0x06, 0x52, 0x03,  // 02C9 brset #3,*tmp,13$
    0xCC, 0x02, 0x05,  // 02CC 12$: jmp fail
    0x24, 0xFB,        // 02CF 13$: bcc 12$
    0x10, 0x52,        // 02D1 bset #0,*tmp
    0x1B, 0x52,        // 02D3 bclr #5,*tmp
    0xB6, 0x52,        // 02D5 lda *tmp
    0xA1, 0x09,        // 02D7 cmp #0x09
    0xCD, 0x02, 0x07,  // 02D9 jsr eq
    // 8: $4321 shifted left (LSL, ROL) and back (LSR, ROR)
    0xA6, 0x08,        // 02DC lda #8
    0xB7, 0x40,        // 02DE sta *testno
    0xA6, 0x21,        // 02E0 lda #0x21
    0xB7, 0x50,        // 02E2 sta *lo
    0xA6, 0x43,        // 02E4 lda #0x43
    0x38, 0x50,        // 02E6 lsl *lo
    0x49,              // 02E8 rola
    0xA1, 0x86,        // 02E9 cmp #0x86
    0xCD, 0x02, 0x07,  // 02EB jsr eq
    0x44,              // 02EE lsra
    0x36, 0x50,        // 02EF ror *lo
    0xA1, 0x43,        // 02F1 cmp #0x43
    0xCD, 0x02, 0x07,  // 02F3 jsr eq
    0xB6, 0x50,        // 02F6 lda *lo
    0xA1, 0x21,        // 02F8 cmp #0x21
    0xCD, 0x02, 0x07,  // 02FA jsr eq
    // 9: COM then INC is NEG; ASR keeps the sign
    0xA6, 0x09,        // 02FD lda #9
    0xB7, 0x40,        // 02FF sta *testno
    0xA6, 0x3A,        // 0301 lda #0x3A
    0x43,              // 0303 coma
    0x4C,              // 0304 inca
    0xB7, 0x52,        // 0305 sta *tmp
    0xA6, 0x3A,        // 0307 lda #0x3A
    0x40,              // 0309 nega
    0xB1, 0x52,        // 030A cmp *tmp
    0xCD, 0x02, 0x07,  // 030C jsr eq
    0x47,              // 030F asra
    0xA1, 0xE3,        // 0310 cmp #0xE3
    0xCD, 0x02, 0x07,  // 0312 jsr eq
    // 10: SWI: I set in the handler, A and X restored after RTI
    0xA6, 0x0A,        // 0315 lda #10
    0xB7, 0x40,        // 0317 sta *testno
    0x9A,              // 0319 cli
    0xA6, 0x5A,        // 031A lda #0x5A
    0xAE, 0xA5,        // 031C ldx #0xA5
    0x83,              // 031E swi
    0x2D, 0x13,        // 031F bms 14$
    0xA1, 0x5A,        // 0321 cmp #0x5A
    0xCD, 0x02, 0x07,  // 0323 jsr eq
    0xA3, 0xA5,        // 0326 cpx #0xA5
    0xCD, 0x02, 0x07,  // 0328 jsr eq
    0xB6, 0x55,        // 032B lda *swiseen
    0xA1, 0x01,        // 032D cmp #1
    0xCD, 0x02, 0x07,  // 032F jsr eq
    0x20, 0x03,        // 0332 bra 15$
    0xCC, 0x02, 0x05,  // 0334 14$: jmp fail
    // 15$:
    // 11: half carry: $08 + $08 sets H, $10 + $10 clears it
    0xA6, 0x0B,        // 0337 lda #11
    0xB7, 0x40,        // 0339 sta *testno
    0xA6, 0x08,        // 033B lda #0x08
    0xAB, 0x08,        // 033D add #0x08
    0x29, 0x03,        // 033F bhcs 16$
    0xCC, 0x02, 0x05,  // 0341 jmp fail
    0xA6, 0x10,        // 0344 16$: lda #0x10
    0xAB, 0x10,        // 0346 add #0x10
    0x28, 0x03,        // 0348 bhcc 17$
    0xCC, 0x02, 0x05,  // 034A jmp fail
    // 17$:
    // 12: a jump table (JMP eeff,X); a subroutine called three ways
    0xA6, 0x0C,        // 034D lda #12
    0xB7, 0x40,        // 034F sta *testno
    0xAE, 0x04,        // 0351 ldx #4
    0xDC, 0x03, 0x56,  // 0353 jmp jumps,x
    0xCC, 0x02, 0x05,  // 0356 jumps: jmp fail
    0x9D,              // 0359 nop
    0xCC, 0x03, 0x5D,  // 035A jmp 18$
    0xA6, 0x4C,        // 035D 18$: lda #0x4C ; $00B0: INCA; RTS
    0xB7, 0xB0,        // 035F sta *0xB0
    0xA6, 0x81,        // 0361 lda #0x81
    0xB7, 0xB1,        // 0363 sta *0xB1
    0x4F,              // 0365 clra
    0xAE, 0x80,        // 0366 ldx #0x80
    0xED, 0x30,        // 0368 jsr 0x30,x
    0xAE, 0xB0,        // 036A ldx #0xB0
    0xFD,              // 036C jsr ,x
    0xBD, 0xB0,        // 036D jsr *0xB0
    0xA1, 0x03,        // 036F cmp #3
    0xCD, 0x02, 0x07,  // 0371 jsr eq
    // 13: 33 nested calls overflow the 64-byte stack: the last one wraps to $FF
    0xA6, 0x0D,        // 0374 lda #13
    0xB7, 0x40,        // 0376 sta *testno
    0xA6, 0x77,        // 0378 lda #0x77
    0xC7, 0x00, 0xBF,  // 037A sta 0xBF ; below the stack: must stay
    0x9C,              // 037D rsp
    0xAE, 0x21,        // 037E ldx #33
    0xAD, 0x00,        // 0380 bsr deep
    // deep does not return
    0x5A,                    // 0382 deep: decx
    0x27, 0x02,              // 0383 beq 19$
    0xAD, 0xFB,              // 0385 bsr deep
    0xC6, 0x00, 0xBF,        // 0387 19$: lda 0xBF
    0xA1, 0x77,              // 038A cmp #0x77
    0x26, 0x0B,              // 038C bne 20$
    0xC6, 0x00, 0xFF,        // 038E lda 0xFF ; PCL of the 33rd call: 19$
    0xA1, 0x87,              // 0391 cmp #<19$
    0x26, 0x04,              // 0393 bne 20$
    0x9C,                    // 0395 rsp
    0xCC, 0x02, 0x03,        // 0396 jmp pass
    0xCC, 0x02, 0x05,        // 0399 20$: jmp fail
    0x01, 0x02, 0x03, 0x04,  // 039C table: .db 1, 2, 3, 4
    0x2D, 0x03,              // 03A0 swi_h: bms 21$
    0xCC, 0x02, 0x05,        // 03A2 jmp fail
    0x3C, 0x55,              // 03A5 21$: inc *swiseen
    0x4F,                    // 03A7 clra
    0x5F,                    // 03A8 clrx
    0x80,                    // 03A9 rti
};
const std::vector<uint8_t> kSelfCheckVectors = {
    0x03, 0xA0,  // 1FFC .dw swi_h
    0x02, 0x00,  // 1FFE .dw start
};

TEST(Cpu6805Program, SelfCheckEndsAtPass) {
  Program p(kSelfCheck);
  p.bus.load(0x1FFC, kSelfCheckVectors);
  p.cpu.reset();
  ASSERT_EQ(hex(p.cpu.regs().pc), hex(0x0200));
  // Run until the program branches to itself.
  uint16_t pc = 0;
  for (int i = 0; i < 100000 && pc != p.cpu.regs().pc; ++i) {
    pc = p.cpu.regs().pc;
    p.cpu.step();
  }
  EXPECT_EQ(hex(pc), hex(0x0203)) << "failed in check " << int{p.bus.mem[0x40]};
  EXPECT_EQ(p.bus.mem[0x40], 13) << "every check ran";
  EXPECT_EQ(p.cpu.illegalOpcodes(), 0u);
}

}  // namespace
}  // namespace eepgm::board
