#pragma once
// The MC68HC805B6's memory map: what lies at each address of its 8 KB
// address space, as the memory dump's map screen names it.  The board
// decodes 13 address lines, so an address above $1FFF is the cell at its
// low 13 bits (a request for $2020 reaches $0020).

#include <cstdint>
#include <string_view>

namespace eepgm::chip {

/// What kind of cell an address holds.
enum class Area : uint8_t {
  kIo,           // port, timer, SCI and EEPROM control registers
  kUserEeprom,   // EEPROM in page 0
  kRam,          // RAM, the stack at its top
  kOptionByte,   // the EEPROM1 protection option
  kEeprom1,      // EEPROM behind the option byte
  kBootRom,      // the bootstrap ROM
  kMainEeprom,   // the main EEPROM area
  kBootVectors,  // the bootstrap ROM's vectors
  kUserVectors,  // EEPROM holding the user's interrupt and reset vectors
  kUnmapped,     // nothing answers here
};

/// One stretch of the map.
struct MemoryRegion {
  uint16_t first;         // first address
  uint16_t last;          // last address, inclusive
  Area area;              // what the cells are
  std::string_view name;  // as the memory map screen names it
};

/// The whole address space, $0000-$1FFF, in address order, without gaps.
/// Columns: first address, last address, kind of cell, name.
inline constexpr MemoryRegion kMemoryMap[] = {
    {0x0000, 0x001F, Area::kIo, "I/O"},
    {0x0020, 0x004F, Area::kUserEeprom, "User EEPROM"},
    {0x0050, 0x00FF, Area::kRam, "RAM (stack $C0-$FF)"},
    {0x0100, 0x0100, Area::kOptionByte, "Option EEPROM1 protection"},
    {0x0101, 0x01FF, Area::kEeprom1, "EEPROM1"},
    {0x0200, 0x027F, Area::kBootRom, "Bootstrap ROM 1"},
    {0x0280, 0x07FF, Area::kUnmapped, "unused"},
    {0x0800, 0x1EFF, Area::kMainEeprom, "Main EEPROM area"},
    {0x1F00, 0x1FDF, Area::kBootRom, "Bootstrap ROM 2"},
    {0x1FE0, 0x1FEF, Area::kBootVectors, "Bootstrap vectors ROM"},
    {0x1FF0, 0x1FFF, Area::kUserVectors, "User vector EEPROM"},
};

/// True when the map runs from $0000 to $1FFF in order, with no gap and no
/// overlap.
constexpr bool mapIsWhole() {
  uint32_t next = 0;
  for (const MemoryRegion& r : kMemoryMap) {
    if (r.first != next || r.last < r.first) return false;
    next = r.last + 1u;
  }
  return next == 0x2000;
}
static_assert(mapIsWhole());

/// The chip's addresses: 13 lines.
inline constexpr uint16_t kAddressMask = 0x1FFF;
inline constexpr std::size_t kAddressSpace = 0x2000;

/// Where a RAM load starts and where the bootstrap ROM starts a loaded
/// program.
inline constexpr uint16_t kRamLoadStart = 0x007D;

/// The region holding `address` (taken modulo the 13 address lines).
constexpr const MemoryRegion& regionOf(uint16_t address) {
  address &= kAddressMask;
  for (const MemoryRegion& r : kMemoryMap)
    if (address >= r.first && address <= r.last) return r;
  return kMemoryMap[0];  // not reached: the table covers every address
}

constexpr Area areaOf(uint16_t address) { return regionOf(address).area; }

/// True for cells that keep their contents without power.
constexpr bool isEeprom(Area a) {
  return a == Area::kUserEeprom || a == Area::kOptionByte || a == Area::kEeprom1 ||
         a == Area::kMainEeprom || a == Area::kUserVectors;
}

constexpr bool isRom(Area a) { return a == Area::kBootRom || a == Area::kBootVectors; }

}  // namespace eepgm::chip
