// The 6805 core running arbitrary code, with interrupts arriving when the
// input says, on a bus that decodes 13 address lines as the board does and
// records every access.  Within a budget of steps:
// - a step takes 2 to 11 cycles, and 0 only while the core waits or is
//   stopped; it never makes more bus accesses than it takes cycles;
// - SP stays in $C0-$FF;
// - the core asks for an interrupt only while I is clear, and takes one as
//   the chip does: five bytes pushed inside the stack, I set, 10 cycles,
//   execution on at the vector's address;
// - the same code on a second core gives the same run.
#include "board/cpu6805.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "chip/memory_map.h"

namespace {

using eepgm::board::Cpu6805;
using eepgm::chip::kAddressMask;
using eepgm::chip::kAddressSpace;

constexpr int kStepBudget = 4096;
constexpr uint16_t kSciVector = 0x1FF6;

[[noreturn]] void fail(const char* what, int step) {
  std::fprintf(stderr, "%s at step %d\n", what, step);
  std::abort();
}

class RecordingBus : public eepgm::board::Bus {
 public:
  uint8_t read(uint16_t address) override {
    ++accesses;
    return mem.at(address & kAddressMask);
  }
  void write(uint16_t address, uint8_t value) override {
    ++accesses;
    writes.push_back(address);
    mem.at(address & kAddressMask) = value;
  }
  uint16_t pendingInterrupt() override {
    asked = true;
    return pending;
  }
  bool irqPinHigh() override { return irq_high; }

  std::array<uint8_t, kAddressSpace> mem{};
  int accesses = 0;
  std::vector<uint16_t> writes;
  bool asked = false;
  uint16_t pending = 0;
  bool irq_high = true;
};

struct Trace {
  std::vector<uint32_t> steps;  // per step: PC, SP, cycles
};

Trace run(const uint8_t* data, size_t size) {
  RecordingBus bus;
  // The code fills the address space from $0000.  The vectors are the
  // input's bytes where it reaches them; otherwise they hold 0 and point at
  // the code's start.
  for (size_t i = 0; i < size && i < kAddressSpace; ++i) bus.mem[i] = data[i];
  Cpu6805 cpu(bus);
  cpu.reset();
  Trace t;
  // The interrupt line follows the input's bytes, one bit a step.
  size_t bit = 0;
  for (int step = 0; step < kStepBudget; ++step) {
    bool line = size > 0 && (data[(bit / 8) % size] >> (bit % 8) & 1) &&
                (data[(bit / 8 + 1) % size] & 0x0F) == 0;
    ++bit;
    bus.pending = line ? kSciVector : 0;
    bus.irq_high = !(size > 0 && (data[step % size] & 0x80));
    const Cpu6805::Registers before = cpu.regs();
    const bool halted = cpu.waiting() || cpu.stopped();
    bus.accesses = 0;
    bus.writes.clear();
    bus.asked = false;
    int cycles = cpu.step();
    const Cpu6805::Registers& after = cpu.regs();

    if (bus.asked && (before.ccr & Cpu6805::kI)) fail("asked for an interrupt with I set", step);
    if (cycles == 0) {
      if (!halted && !cpu.waiting() && !cpu.stopped()) fail("0 cycles while running", step);
      if (bus.accesses != 0) fail("the bus was used while halted", step);
    } else if (cycles < 2 || cycles > 11) {
      fail("a cycle count out of range", step);
    }
    if (bus.accesses > cycles) fail("more bus accesses than cycles", step);
    if ((after.sp & 0xC0) != 0xC0) fail("SP left $C0-$FF", step);

    const bool took = bus.asked && bus.pending != 0 && !(before.ccr & Cpu6805::kI);
    if (took) {
      if (cycles != Cpu6805::kInterruptCycles) fail("an interrupt entry's cycles", step);
      if (bus.writes.size() != 5) fail("an interrupt entry did not push five bytes", step);
      for (uint16_t a : bus.writes)
        if (a < 0xC0 || a > 0xFF) fail("an interrupt entry pushed outside the stack", step);
      if (!(after.ccr & Cpu6805::kI)) fail("an interrupt entry left I clear", step);
      uint16_t target = static_cast<uint16_t>(bus.mem[kSciVector & kAddressMask] << 8 |
                                              bus.mem[(kSciVector + 1) & kAddressMask]);
      if (after.pc != target) fail("an interrupt entry went elsewhere than its vector", step);
      if (cpu.waiting() || cpu.stopped()) fail("an interrupt did not wake the core", step);
    }
    t.steps.push_back(static_cast<uint32_t>(after.pc) << 16 | static_cast<uint32_t>(after.sp) << 8 |
                      static_cast<uint32_t>(cycles));
  }
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Trace a = run(data, size);
  Trace b = run(data, size);
  if (a.steps != b.steps) fail("two runs of the same code differ", 0);
  return 0;
}
