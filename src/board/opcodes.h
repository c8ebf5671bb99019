#pragma once
// The 68HC05's opcode map, one entry per opcode: mnemonic, addressing mode,
// length and bus cycles.  The CPU core takes its cycle counts from here and
// the disassembler everything else, so the two cannot disagree.
//
// Columns: mnemonic, addressing mode, bytes, bus cycles.  Lengths and
// cycles are the ones the HC05 assembler counts (disassembler_test.cpp
// checks every opcode against its listing), MUL's 11, which it does not
// give, from the family's data sheets.  The entries are in opcode-map
// order, a block for each high nibble (the addressing mode), the low nibble
// the operation.
//
// BRSET, BRCLR, BSET and BCLR carry their bit number in the opcode
// (bits 3 to 1); their mnemonic here is without it.  Opcodes the chip does
// not define are one byte and cost 2 cycles, the no-operation they run as.

#include <array>
#include <cstdint>

namespace eepgm::board {

enum class AddressMode : uint8_t {
  kInherent,   // NOP, NEGA, ...
  kImmediate,  // #$ii
  kDirect,     // $dd
  kExtended,   // $hhll
  kIndexed,    // ,X
  kIndexed8,   // $ff,X
  kIndexed16,  // $eeff,X
  kRelative,   // $target (offset from the next instruction)
  kBitDirect,  // n,$dd
  kBitBranch,  // n,$dd,$target
  kUndefined,  // no instruction
};

struct OpcodeInfo {
  const char* mnemonic;
  AddressMode mode;
  uint8_t bytes;
  uint8_t cycles;
};

namespace opcode_map {
using M = AddressMode;
// clang-format off
inline constexpr std::array<OpcodeInfo, 256> kOpcodes = {{
    // 0: BRSET/BRCLR n,dd,rr
    {"BRSET", M::kBitBranch, 3, 5},  // 00
    {"BRCLR", M::kBitBranch, 3, 5},  // 01
    {"BRSET", M::kBitBranch, 3, 5},  // 02
    {"BRCLR", M::kBitBranch, 3, 5},  // 03
    {"BRSET", M::kBitBranch, 3, 5},  // 04
    {"BRCLR", M::kBitBranch, 3, 5},  // 05
    {"BRSET", M::kBitBranch, 3, 5},  // 06
    {"BRCLR", M::kBitBranch, 3, 5},  // 07
    {"BRSET", M::kBitBranch, 3, 5},  // 08
    {"BRCLR", M::kBitBranch, 3, 5},  // 09
    {"BRSET", M::kBitBranch, 3, 5},  // 0A
    {"BRCLR", M::kBitBranch, 3, 5},  // 0B
    {"BRSET", M::kBitBranch, 3, 5},  // 0C
    {"BRCLR", M::kBitBranch, 3, 5},  // 0D
    {"BRSET", M::kBitBranch, 3, 5},  // 0E
    {"BRCLR", M::kBitBranch, 3, 5},  // 0F
    // 1: BSET/BCLR n,dd
    {"BSET", M::kBitDirect, 2, 5},  // 10
    {"BCLR", M::kBitDirect, 2, 5},  // 11
    {"BSET", M::kBitDirect, 2, 5},  // 12
    {"BCLR", M::kBitDirect, 2, 5},  // 13
    {"BSET", M::kBitDirect, 2, 5},  // 14
    {"BCLR", M::kBitDirect, 2, 5},  // 15
    {"BSET", M::kBitDirect, 2, 5},  // 16
    {"BCLR", M::kBitDirect, 2, 5},  // 17
    {"BSET", M::kBitDirect, 2, 5},  // 18
    {"BCLR", M::kBitDirect, 2, 5},  // 19
    {"BSET", M::kBitDirect, 2, 5},  // 1A
    {"BCLR", M::kBitDirect, 2, 5},  // 1B
    {"BSET", M::kBitDirect, 2, 5},  // 1C
    {"BCLR", M::kBitDirect, 2, 5},  // 1D
    {"BSET", M::kBitDirect, 2, 5},  // 1E
    {"BCLR", M::kBitDirect, 2, 5},  // 1F
    // 2: relative branches rr
    {"BRA", M::kRelative, 2, 3},  // 20
    {"BRN", M::kRelative, 2, 3},  // 21
    {"BHI", M::kRelative, 2, 3},  // 22
    {"BLS", M::kRelative, 2, 3},  // 23
    {"BCC", M::kRelative, 2, 3},  // 24
    {"BCS", M::kRelative, 2, 3},  // 25
    {"BNE", M::kRelative, 2, 3},  // 26
    {"BEQ", M::kRelative, 2, 3},  // 27
    {"BHCC", M::kRelative, 2, 3},  // 28
    {"BHCS", M::kRelative, 2, 3},  // 29
    {"BPL", M::kRelative, 2, 3},  // 2A
    {"BMI", M::kRelative, 2, 3},  // 2B
    {"BMC", M::kRelative, 2, 3},  // 2C
    {"BMS", M::kRelative, 2, 3},  // 2D
    {"BIL", M::kRelative, 2, 3},  // 2E
    {"BIH", M::kRelative, 2, 3},  // 2F
    // 3: read-modify-write dd
    {"NEG", M::kDirect, 2, 5},  // 30
    {"", M::kUndefined, 1, 2},  // 31
    {"", M::kUndefined, 1, 2},  // 32
    {"COM", M::kDirect, 2, 5},  // 33
    {"LSR", M::kDirect, 2, 5},  // 34
    {"", M::kUndefined, 1, 2},  // 35
    {"ROR", M::kDirect, 2, 5},  // 36
    {"ASR", M::kDirect, 2, 5},  // 37
    {"LSL", M::kDirect, 2, 5},  // 38
    {"ROL", M::kDirect, 2, 5},  // 39
    {"DEC", M::kDirect, 2, 5},  // 3A
    {"", M::kUndefined, 1, 2},  // 3B
    {"INC", M::kDirect, 2, 5},  // 3C
    {"TST", M::kDirect, 2, 4},  // 3D
    {"", M::kUndefined, 1, 2},  // 3E
    {"CLR", M::kDirect, 2, 5},  // 3F
    // 4: read-modify-write A, and MUL
    {"NEGA", M::kInherent, 1, 3},  // 40
    {"", M::kUndefined, 1, 2},  // 41
    {"MUL", M::kInherent, 1, 11},  // 42
    {"COMA", M::kInherent, 1, 3},  // 43
    {"LSRA", M::kInherent, 1, 3},  // 44
    {"", M::kUndefined, 1, 2},  // 45
    {"RORA", M::kInherent, 1, 3},  // 46
    {"ASRA", M::kInherent, 1, 3},  // 47
    {"LSLA", M::kInherent, 1, 3},  // 48
    {"ROLA", M::kInherent, 1, 3},  // 49
    {"DECA", M::kInherent, 1, 3},  // 4A
    {"", M::kUndefined, 1, 2},  // 4B
    {"INCA", M::kInherent, 1, 3},  // 4C
    {"TSTA", M::kInherent, 1, 3},  // 4D
    {"", M::kUndefined, 1, 2},  // 4E
    {"CLRA", M::kInherent, 1, 3},  // 4F
    // 5: read-modify-write X
    {"NEGX", M::kInherent, 1, 3},  // 50
    {"", M::kUndefined, 1, 2},  // 51
    {"", M::kUndefined, 1, 2},  // 52
    {"COMX", M::kInherent, 1, 3},  // 53
    {"LSRX", M::kInherent, 1, 3},  // 54
    {"", M::kUndefined, 1, 2},  // 55
    {"RORX", M::kInherent, 1, 3},  // 56
    {"ASRX", M::kInherent, 1, 3},  // 57
    {"LSLX", M::kInherent, 1, 3},  // 58
    {"ROLX", M::kInherent, 1, 3},  // 59
    {"DECX", M::kInherent, 1, 3},  // 5A
    {"", M::kUndefined, 1, 2},  // 5B
    {"INCX", M::kInherent, 1, 3},  // 5C
    {"TSTX", M::kInherent, 1, 3},  // 5D
    {"", M::kUndefined, 1, 2},  // 5E
    {"CLRX", M::kInherent, 1, 3},  // 5F
    // 6: read-modify-write ff,X
    {"NEG", M::kIndexed8, 2, 6},  // 60
    {"", M::kUndefined, 1, 2},  // 61
    {"", M::kUndefined, 1, 2},  // 62
    {"COM", M::kIndexed8, 2, 6},  // 63
    {"LSR", M::kIndexed8, 2, 6},  // 64
    {"", M::kUndefined, 1, 2},  // 65
    {"ROR", M::kIndexed8, 2, 6},  // 66
    {"ASR", M::kIndexed8, 2, 6},  // 67
    {"LSL", M::kIndexed8, 2, 6},  // 68
    {"ROL", M::kIndexed8, 2, 6},  // 69
    {"DEC", M::kIndexed8, 2, 6},  // 6A
    {"", M::kUndefined, 1, 2},  // 6B
    {"INC", M::kIndexed8, 2, 6},  // 6C
    {"TST", M::kIndexed8, 2, 5},  // 6D
    {"", M::kUndefined, 1, 2},  // 6E
    {"CLR", M::kIndexed8, 2, 6},  // 6F
    // 7: read-modify-write ,X
    {"NEG", M::kIndexed, 1, 5},  // 70
    {"", M::kUndefined, 1, 2},  // 71
    {"", M::kUndefined, 1, 2},  // 72
    {"COM", M::kIndexed, 1, 5},  // 73
    {"LSR", M::kIndexed, 1, 5},  // 74
    {"", M::kUndefined, 1, 2},  // 75
    {"ROR", M::kIndexed, 1, 5},  // 76
    {"ASR", M::kIndexed, 1, 5},  // 77
    {"LSL", M::kIndexed, 1, 5},  // 78
    {"ROL", M::kIndexed, 1, 5},  // 79
    {"DEC", M::kIndexed, 1, 5},  // 7A
    {"", M::kUndefined, 1, 2},  // 7B
    {"INC", M::kIndexed, 1, 5},  // 7C
    {"TST", M::kIndexed, 1, 4},  // 7D
    {"", M::kUndefined, 1, 2},  // 7E
    {"CLR", M::kIndexed, 1, 5},  // 7F
    // 8: control
    {"RTI", M::kInherent, 1, 9},  // 80
    {"RTS", M::kInherent, 1, 6},  // 81
    {"", M::kUndefined, 1, 2},  // 82
    {"SWI", M::kInherent, 1, 10},  // 83
    {"", M::kUndefined, 1, 2},  // 84
    {"", M::kUndefined, 1, 2},  // 85
    {"", M::kUndefined, 1, 2},  // 86
    {"", M::kUndefined, 1, 2},  // 87
    {"", M::kUndefined, 1, 2},  // 88
    {"", M::kUndefined, 1, 2},  // 89
    {"", M::kUndefined, 1, 2},  // 8A
    {"", M::kUndefined, 1, 2},  // 8B
    {"", M::kUndefined, 1, 2},  // 8C
    {"", M::kUndefined, 1, 2},  // 8D
    {"STOP", M::kInherent, 1, 2},  // 8E
    {"WAIT", M::kInherent, 1, 2},  // 8F
    // 9: control
    {"", M::kUndefined, 1, 2},  // 90
    {"", M::kUndefined, 1, 2},  // 91
    {"", M::kUndefined, 1, 2},  // 92
    {"", M::kUndefined, 1, 2},  // 93
    {"", M::kUndefined, 1, 2},  // 94
    {"", M::kUndefined, 1, 2},  // 95
    {"", M::kUndefined, 1, 2},  // 96
    {"TAX", M::kInherent, 1, 2},  // 97
    {"CLC", M::kInherent, 1, 2},  // 98
    {"SEC", M::kInherent, 1, 2},  // 99
    {"CLI", M::kInherent, 1, 2},  // 9A
    {"SEI", M::kInherent, 1, 2},  // 9B
    {"RSP", M::kInherent, 1, 2},  // 9C
    {"NOP", M::kInherent, 1, 2},  // 9D
    {"", M::kUndefined, 1, 2},  // 9E
    {"TXA", M::kInherent, 1, 2},  // 9F
    // A: register/memory #ii, and BSR
    {"SUB", M::kImmediate, 2, 2},  // A0
    {"CMP", M::kImmediate, 2, 2},  // A1
    {"SBC", M::kImmediate, 2, 2},  // A2
    {"CPX", M::kImmediate, 2, 2},  // A3
    {"AND", M::kImmediate, 2, 2},  // A4
    {"BIT", M::kImmediate, 2, 2},  // A5
    {"LDA", M::kImmediate, 2, 2},  // A6
    {"", M::kUndefined, 1, 2},  // A7
    {"EOR", M::kImmediate, 2, 2},  // A8
    {"ADC", M::kImmediate, 2, 2},  // A9
    {"ORA", M::kImmediate, 2, 2},  // AA
    {"ADD", M::kImmediate, 2, 2},  // AB
    {"", M::kUndefined, 1, 2},  // AC
    {"BSR", M::kRelative, 2, 6},  // AD
    {"LDX", M::kImmediate, 2, 2},  // AE
    {"", M::kUndefined, 1, 2},  // AF
    // B: register/memory dd
    {"SUB", M::kDirect, 2, 3},  // B0
    {"CMP", M::kDirect, 2, 3},  // B1
    {"SBC", M::kDirect, 2, 3},  // B2
    {"CPX", M::kDirect, 2, 3},  // B3
    {"AND", M::kDirect, 2, 3},  // B4
    {"BIT", M::kDirect, 2, 3},  // B5
    {"LDA", M::kDirect, 2, 3},  // B6
    {"STA", M::kDirect, 2, 4},  // B7
    {"EOR", M::kDirect, 2, 3},  // B8
    {"ADC", M::kDirect, 2, 3},  // B9
    {"ORA", M::kDirect, 2, 3},  // BA
    {"ADD", M::kDirect, 2, 3},  // BB
    {"JMP", M::kDirect, 2, 2},  // BC
    {"JSR", M::kDirect, 2, 5},  // BD
    {"LDX", M::kDirect, 2, 3},  // BE
    {"STX", M::kDirect, 2, 4},  // BF
    // C: register/memory hhll
    {"SUB", M::kExtended, 3, 4},  // C0
    {"CMP", M::kExtended, 3, 4},  // C1
    {"SBC", M::kExtended, 3, 4},  // C2
    {"CPX", M::kExtended, 3, 4},  // C3
    {"AND", M::kExtended, 3, 4},  // C4
    {"BIT", M::kExtended, 3, 4},  // C5
    {"LDA", M::kExtended, 3, 4},  // C6
    {"STA", M::kExtended, 3, 5},  // C7
    {"EOR", M::kExtended, 3, 4},  // C8
    {"ADC", M::kExtended, 3, 4},  // C9
    {"ORA", M::kExtended, 3, 4},  // CA
    {"ADD", M::kExtended, 3, 4},  // CB
    {"JMP", M::kExtended, 3, 3},  // CC
    {"JSR", M::kExtended, 3, 6},  // CD
    {"LDX", M::kExtended, 3, 4},  // CE
    {"STX", M::kExtended, 3, 5},  // CF
    // D: register/memory eeff,X
    {"SUB", M::kIndexed16, 3, 5},  // D0
    {"CMP", M::kIndexed16, 3, 5},  // D1
    {"SBC", M::kIndexed16, 3, 5},  // D2
    {"CPX", M::kIndexed16, 3, 5},  // D3
    {"AND", M::kIndexed16, 3, 5},  // D4
    {"BIT", M::kIndexed16, 3, 5},  // D5
    {"LDA", M::kIndexed16, 3, 5},  // D6
    {"STA", M::kIndexed16, 3, 6},  // D7
    {"EOR", M::kIndexed16, 3, 5},  // D8
    {"ADC", M::kIndexed16, 3, 5},  // D9
    {"ORA", M::kIndexed16, 3, 5},  // DA
    {"ADD", M::kIndexed16, 3, 5},  // DB
    {"JMP", M::kIndexed16, 3, 4},  // DC
    {"JSR", M::kIndexed16, 3, 7},  // DD
    {"LDX", M::kIndexed16, 3, 5},  // DE
    {"STX", M::kIndexed16, 3, 6},  // DF
    // E: register/memory ff,X
    {"SUB", M::kIndexed8, 2, 4},  // E0
    {"CMP", M::kIndexed8, 2, 4},  // E1
    {"SBC", M::kIndexed8, 2, 4},  // E2
    {"CPX", M::kIndexed8, 2, 4},  // E3
    {"AND", M::kIndexed8, 2, 4},  // E4
    {"BIT", M::kIndexed8, 2, 4},  // E5
    {"LDA", M::kIndexed8, 2, 4},  // E6
    {"STA", M::kIndexed8, 2, 5},  // E7
    {"EOR", M::kIndexed8, 2, 4},  // E8
    {"ADC", M::kIndexed8, 2, 4},  // E9
    {"ORA", M::kIndexed8, 2, 4},  // EA
    {"ADD", M::kIndexed8, 2, 4},  // EB
    {"JMP", M::kIndexed8, 2, 3},  // EC
    {"JSR", M::kIndexed8, 2, 6},  // ED
    {"LDX", M::kIndexed8, 2, 4},  // EE
    {"STX", M::kIndexed8, 2, 5},  // EF
    // F: register/memory ,X
    {"SUB", M::kIndexed, 1, 3},  // F0
    {"CMP", M::kIndexed, 1, 3},  // F1
    {"SBC", M::kIndexed, 1, 3},  // F2
    {"CPX", M::kIndexed, 1, 3},  // F3
    {"AND", M::kIndexed, 1, 3},  // F4
    {"BIT", M::kIndexed, 1, 3},  // F5
    {"LDA", M::kIndexed, 1, 3},  // F6
    {"STA", M::kIndexed, 1, 4},  // F7
    {"EOR", M::kIndexed, 1, 3},  // F8
    {"ADC", M::kIndexed, 1, 3},  // F9
    {"ORA", M::kIndexed, 1, 3},  // FA
    {"ADD", M::kIndexed, 1, 3},  // FB
    {"JMP", M::kIndexed, 1, 2},  // FC
    {"JSR", M::kIndexed, 1, 5},  // FD
    {"LDX", M::kIndexed, 1, 3},  // FE
    {"STX", M::kIndexed, 1, 4},  // FF
}};
// clang-format on
}  // namespace opcode_map

using opcode_map::kOpcodes;

/// The bit number of a BRSET, BRCLR, BSET or BCLR opcode.
constexpr int bitOf(uint8_t opcode) { return opcode >> 1 & 7; }

}  // namespace eepgm::board
