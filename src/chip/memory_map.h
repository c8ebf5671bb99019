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

// Where each stretch of the map starts; each ends where the next starts.
inline constexpr uint16_t kIoFirst = 0x0000;
inline constexpr uint16_t kUserEepromFirst = 0x0020;
inline constexpr uint16_t kRamFirst = 0x0050;
inline constexpr uint16_t kOptionByte = 0x0100;
inline constexpr uint16_t kEeprom1First = 0x0101;
inline constexpr uint16_t kBootRom1First = 0x0200;
inline constexpr uint16_t kUnusedFirst = 0x0280;
inline constexpr uint16_t kMainEepromFirst = 0x0800;
inline constexpr uint16_t kBootRom2First = 0x1F00;
inline constexpr uint16_t kBootVectorsFirst = 0x1FE0;
inline constexpr uint16_t kUserVectorsFirst = 0x1FF0;
inline constexpr uint16_t kLastAddress = 0x1FFF;

/// The whole address space, $0000-$1FFF, in address order, without gaps.
/// Columns: first address, last address, kind of cell, name.
inline constexpr MemoryRegion kMemoryMap[] = {
    {kIoFirst, kUserEepromFirst - 1, Area::kIo, "I/O"},
    {kUserEepromFirst, kRamFirst - 1, Area::kUserEeprom, "User EEPROM"},
    {kRamFirst, kOptionByte - 1, Area::kRam, "RAM (stack $C0-$FF)"},
    {kOptionByte, kEeprom1First - 1, Area::kOptionByte, "Option EEPROM1 protection"},
    {kEeprom1First, kBootRom1First - 1, Area::kEeprom1, "EEPROM1"},
    {kBootRom1First, kUnusedFirst - 1, Area::kBootRom, "Bootstrap ROM 1"},
    {kUnusedFirst, kMainEepromFirst - 1, Area::kUnmapped, "unused"},
    {kMainEepromFirst, kBootRom2First - 1, Area::kMainEeprom, "Main EEPROM area"},
    {kBootRom2First, kBootVectorsFirst - 1, Area::kBootRom, "Bootstrap ROM 2"},
    {kBootVectorsFirst, kUserVectorsFirst - 1, Area::kBootVectors, "Bootstrap vectors ROM"},
    {kUserVectorsFirst, kLastAddress, Area::kUserVectors, "User vector EEPROM"},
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
inline constexpr uint16_t kAddressMask = kLastAddress;
inline constexpr std::size_t kAddressSpace = kLastAddress + 1;

/// The bootstrap ROM's requests name a cell by its page (the address's high
/// byte) and its place in the page (the low byte).
inline constexpr unsigned kPageSize = 0x100;
inline constexpr unsigned kLastPage = kLastAddress / kPageSize;

/// The lowest of the user's interrupt vectors (the SCI's); the vectors run
/// from here to $1FFF, two bytes each.  The two cells of the user vector
/// EEPROM below it hold no vector.
inline constexpr uint16_t kFirstUserVector = 0x1FF2;

/// The last of the port registers ($00-$03) and their data-direction
/// registers ($04-$07); the A/D, PLM, SCI and timer registers follow.
inline constexpr uint16_t kPortRegistersLast = 0x0007;

/// Where RAM is the user's while the bootstrap ROM runs, up to the stack;
/// the bootstrap ROM keeps the RAM below it for itself.
inline constexpr uint16_t kBootstrapUserRamFirst = 0x0083;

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
