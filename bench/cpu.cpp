// Speed of the 6805 core: instructions a second on one core, running a loop
// of loads, indexed stores, a subroutine with BRCLR and read-modify-write
// on a flat 64 KB bus, with I clear so that the bus is asked for an
// interrupt before every instruction, as on the board.  The target is at
// least 20 million a second; the figure against the chip's own speed (a
// 2 MHz bus clock) is printed beside it.
// Prints the figures; needs no benchmark library.

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "board/cpu6805.h"

namespace {

using eepgm::board::Bus;
using eepgm::board::Cpu6805;

class FlatBus : public Bus {
 public:
  uint8_t read(uint16_t address) override { return mem[address]; }
  void write(uint16_t address, uint8_t value) override { mem[address] = value; }
  uint16_t pendingInterrupt() override { return pending; }
  std::array<uint8_t, 0x10000> mem{};
  uint16_t pending = 0;
};

constexpr uint8_t kProgram[] = {
    0x5F,              // 0200 start: CLRX
    0xD6, 0x03, 0x00,  // 0201 loop:  LDA $0300,X
    0xAB, 0x01,        // 0204        ADD #1
    0xE7, 0x40,        // 0206        STA $40,X
    0xAD, 0x07,        // 0208        BSR sub
    0x5C,              // 020A        INCX
    0xA3, 0x40,        // 020B        CPX #$40
    0x26, 0xF2,        // 020D        BNE loop
    0x20, 0xEF,        // 020F        BRA start
    0x3C, 0x30,        // 0211 sub:   INC $30
    0x07, 0x30, 0x02,  // 0213        BRCLR3 $30,1$
    0x34, 0x31,        // 0216        LSR $31
    0x81,              // 0218 1$:    RTS
};

}  // namespace

int main() {
  FlatBus bus;
  for (unsigned i = 0; i < sizeof kProgram; ++i) bus.mem[0x0200 + i] = kProgram[i];
  Cpu6805 cpu(bus);
  cpu.regs().pc = 0x0200;
  cpu.regs().ccr = 0xE0;  // I clear

  constexpr long kInstructions = 100'000'000;
  long cycles = 0;
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < kInstructions; ++i) cycles += cpu.step();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  double per_second = static_cast<double>(kInstructions) / seconds;
  std::printf("6805 core: %ld instructions, %ld bus cycles in %.3f s\n", kInstructions, cycles,
              seconds);
  std::printf("  %.1f million instructions a second (target 20)\n", per_second / 1e6);
  std::printf("  %.0f times the speed of the chip at a 2 MHz bus clock\n",
              static_cast<double>(cycles) / seconds / 2e6);
  // Something the optimiser cannot drop: the loop's own result.
  std::printf("  (checksum %02X %02X)\n", bus.mem[0x30], bus.mem[0x40]);
  return per_second >= 20e6 ? 0 : 1;
}
