/*
 * Turns the bytes at an address into one instruction and its printed form. disassemble() looks up
 * the first byte in kOpcodes, reads as many further bytes as that entry asks for, and writes the
 * operand by addressing mode. text() and line() then only lay out the fields it filled.
 */
#include "board/disassembler.h"

#include <cstdio>

#include "board/opcodes.h"

namespace eepgm::board {
namespace {

// Pads with zeros to at least `digits`, so hex(0x12, 4) gives $0012.
std::string hex(unsigned value, int digits) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "$%0*X", digits, value);
  return buf;
}

// A branch's target: the offset is signed and counts from the next
// instruction; the address wraps at 16 bits.
std::string target(const Instruction& in, uint8_t offset) {
  // Needs in.length set beforehand. For 20 FE at $0090: $0090 + 2 - 2 = $0090, a branch to itself.
  auto to = static_cast<uint16_t>(in.address + in.length + static_cast<int8_t>(offset));
  return hex(to, 4);
}

}  // namespace

std::string Instruction::text() const {
  return operand.empty() ? mnemonic : mnemonic + " " + operand;
}

std::string Instruction::line() const {
  char head[32];
  int n = std::snprintf(head, sizeof head, "%04X ", address);
  // Absent bytes become three blanks, so the mnemonic starts in the same column for one, two or
  // three bytes.
  for (int i = 0; i < 3; ++i)
    n += i < length ? std::snprintf(head + n, sizeof head - n, " %02X", bytes[i])
                    : std::snprintf(head + n, sizeof head - n, "   ");
  std::string out = head;
  out += "  ";
  if (operand.empty()) return out + mnemonic;
  std::string m = mnemonic;
  if (m.size() < 6) m.resize(6, ' ');
  return out + m + operand;
}

Instruction disassemble(uint16_t address, const std::function<uint8_t(uint16_t)>& peek) {
  Instruction in;
  in.address = address;
  const uint8_t op = peek(address);
  const OpcodeInfo& info = kOpcodes[op];
  in.length = info.bytes;
  in.cycles = info.cycles;
  in.bytes[0] = op;
  // The cast wraps the address, so an instruction that starts at $FFFF goes on at $0000.
  for (int i = 1; i < in.length; ++i) in.bytes[i] = peek(static_cast<uint16_t>(address + i));
  // Bytes past the instruction's length are still 0 from the initializer, so both can be read for
  // every mode.
  const uint8_t b1 = in.bytes[1], b2 = in.bytes[2];
  const unsigned word = static_cast<unsigned>(b1 << 8 | b2);
  in.mnemonic = info.mnemonic;
  switch (info.mode) {
    case AddressMode::kInherent:
      break;
    case AddressMode::kImmediate:
      in.operand = "#" + hex(b1, 2);
      break;
    case AddressMode::kDirect:
      in.operand = hex(b1, 2);
      break;
    case AddressMode::kExtended:
      in.operand = hex(word, 4);
      break;
    case AddressMode::kIndexed:
      in.operand = ",X";
      break;
    case AddressMode::kIndexed8:
      in.operand = hex(b1, 2) + ",X";
      break;
    case AddressMode::kIndexed16:
      in.operand = hex(word, 4) + ",X";
      break;
    case AddressMode::kRelative:
      in.operand = target(in, b1);
      break;
    case AddressMode::kBitDirect:
      in.operand = std::to_string(bitOf(op)) + "," + hex(b1, 2);
      break;
    case AddressMode::kBitBranch:
      in.operand = std::to_string(bitOf(op)) + "," + hex(b1, 2) + "," + target(in, b2);
      break;
    case AddressMode::kUndefined:
      in.mnemonic = "FCB";
      in.operand = hex(op, 2);
      break;
  }
  return in;
}

}  // namespace eepgm::board
