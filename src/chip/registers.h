#pragma once
// The names of the chip's I/O registers ($00-$1F) and of its interrupt
// vectors ($1FF2-$1FFF), as sources for it write them.

#include <array>
#include <cstdint>
#include <string_view>

namespace eepgm::chip {

/// The register at each address of the I/O page, from $00.
inline constexpr std::array<std::string_view, 32> kRegisterNames = {
    "PORTA",  "PORTB",  "PORTC", "PORTD", "DDRA",  "DDRB",  "DDRC",  "EECR",
    "ADDATA", "ADSTAT", "PLMA",  "PLMB",  "MISC",  "BAUD",  "SCCR1", "SCCR2",
    "SCSR",   "SCDR",   "TCR",   "TSR",   "ICR1H", "ICR1L", "OCR1H", "OCR1L",
    "TCH",    "TCL",    "ATCH",  "ATCL",  "ICR2H", "ICR2L", "OCR2H", "OCR2L",
};

/// The name of the I/O register at `address`, or "" for an address outside
/// the I/O page.
constexpr std::string_view registerName(uint16_t address) {
  return address < kRegisterNames.size() ? kRegisterNames[address] : std::string_view{};
}

struct Vector {
  uint16_t address;       // of its high byte
  std::string_view name;  // a label for the routine it points at
};

/// The interrupt and reset vectors, from the highest priority down.
inline constexpr std::array<Vector, 7> kVectors = {{
    {0x1FFE, "reset"},
    {0x1FFC, "swi"},
    {0x1FFA, "irq"},
    {0x1FF8, "timer_capture"},
    {0x1FF6, "timer_compare"},
    {0x1FF4, "timer_overflow"},
    {0x1FF2, "sci"},
}};

}  // namespace eepgm::chip
