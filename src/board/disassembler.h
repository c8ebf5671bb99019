#pragma once
// The 68HC05 disassembler, from the opcode map the CPU core runs by
// (opcodes.h).  Operands are written as the chip's data book writes them,
// with $ for hex: #$01, $12, $1234, ,X, $12,X, $1234,X, a branch's target
// as $0085, and BRSET 0,$12,$0085.  An opcode the chip does not define is
// shown as the byte it is: FCB $31.

#include <cstdint>
#include <functional>
#include <string>

namespace eepgm::board {

struct Instruction {
  uint16_t address = 0;
  uint8_t bytes[3] = {};
  int length = 1;
  int cycles = 2;
  std::string mnemonic;  // in capitals; BRSET and the like with their bit
  std::string operand;   // "" for none
  /// "LDA #$01"
  std::string text() const;
  /// "0080  A6 01     LDA   #$01": address, bytes, instruction.
  std::string line() const;
};

/// The instruction at `address`, its bytes read through `peek` (which
/// must not change the chip).
Instruction disassemble(uint16_t address, const std::function<uint8_t(uint16_t)>& peek);

}  // namespace eepgm::board
