#pragma once
// The I/O page ($0000-$001F, the memory map's first region): which
// peripheral answers each of its addresses.
//
// Each peripheral declares the registers it owns (its kRegisters) and
// decodes them itself behind IoRegisters; the board only asks the owner of
// an address.  The page is built from the peripherals at compile time, and
// refuses to build unless their registers cover every address of the page
// exactly once.

#include <array>
#include <cstdint>
#include <initializer_list>

#include "chip/memory_map.h"

namespace eepgm::board {

/// A peripheral's registers: the addresses first to last, inclusive.
struct RegisterRange {
  uint16_t first;
  uint16_t last;
  constexpr bool holds(uint16_t address) const { return address >= first && address <= last; }
};

/// The moment of an access to a register, for the peripherals that count
/// time: the timer its bus cycles, the SCI its seconds, the EEPROM control
/// its pulse against the bus clock.
struct BusTime {
  uint64_t cycles;  // bus cycles since the chip's reset
  double seconds;   // the CPU's time on the board's clock
  double bus_hz;    // the bus clock, Hz
};

/// A peripheral's registers as the I/O page reaches them.
class IoRegisters {
 public:
  /// A register's value without side effects: what the debugger and the
  /// bootstrap ROM see (a look clears no flag and latches no byte).
  virtual uint8_t peekRegister(uint16_t address, const BusTime& at) const = 0;
  /// A read by the CPU, with its side effects; by default the same as a look.
  virtual uint8_t readRegister(uint16_t address, const BusTime& at) {
    return peekRegister(address, at);
  }
  /// A write by the CPU (or, where the board lets it, by the bootstrap ROM).
  virtual void writeRegister(uint16_t address, uint8_t value, const BusTime& at) = 0;

 protected:
  ~IoRegisters() = default;
};

class IoPage {
 public:
  static constexpr uint16_t kFirst = chip::kMemoryMap[0].first;
  static constexpr uint16_t kSize = chip::kMemoryMap[0].last - kFirst + 1;
  static_assert(chip::kMemoryMap[0].area == chip::Area::kIo);

  /// True when `ranges` cover every address of the page exactly once and
  /// nothing outside it.
  static constexpr bool coversOnce(std::initializer_list<RegisterRange> ranges) {
    std::array<int, kSize> owners{};
    for (const RegisterRange& r : ranges) {
      if (r.first < kFirst || r.last >= kFirst + kSize || r.last < r.first) return false;
      for (unsigned a = r.first; a <= r.last; ++a) ++owners[a - kFirst];
    }
    for (int n : owners)
      if (n != 1) return false;
    return true;
  }

  /// The page of these peripherals, each at the registers its type
  /// declares.
  template <class... Peripherals>
  explicit IoPage(Peripherals&... peripherals) {
    static_assert(coversOnce({Peripherals::kRegisters...}),
                  "every address of the I/O page needs exactly one owner");
    (own(peripherals, Peripherals::kRegisters), ...);
  }

  static constexpr bool holds(uint16_t address) {
    return address >= kFirst && address < kFirst + kSize;
  }
  /// The peripheral that answers `address`, an address of the page.
  IoRegisters& owner(uint16_t address) const { return *owners_[address - kFirst]; }

 private:
  void own(IoRegisters& registers, RegisterRange range) {
    for (unsigned a = range.first; a <= range.last; ++a) owners_[a - kFirst] = &registers;
  }

  std::array<IoRegisters*, kSize> owners_{};
};

}  // namespace eepgm::board
