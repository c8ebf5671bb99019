#include "board/cpu6805.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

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
    cpu.jump(0x0200);
    EXPECT_EQ(cpu.step(), 3);
    EXPECT_EQ(hex(cpu.regs().pc), hex(high ? 0x0202 : 0x0281));
    cpu.jump(0x0202);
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

}  // namespace
}  // namespace eepgm::board
