#include "boot/eeprom_burn.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace eepgm {
namespace {

TEST(BootEchoRanges, EdgesOfTheReportedRanges) {
  const std::pair<unsigned, bool> edges[] = {
      {0x0000, false}, {0x001F, false}, {0x0020, true},  {0x004F, true},  {0x0050, false},
      {0x00FF, false}, {0x0100, true},  {0x01FF, true},  {0x0200, false}, {0x0800, false},
      {0x1EFF, false}, {0x1FF0, false}, {0x1FF1, false}, {0x1FF2, true},  {0x7FFF, true},
      {0x8000, false}, {0x9FF2, false}, {0xFFFF, false},
  };
  // The cast makes starts from 0x8000 up negative, so 0x9FF2 falls in the unreported negative
  // range and is not taken for 0x1FF2.
  for (auto [start, reported] : edges)
    EXPECT_EQ(wrongEchoReported(static_cast<int16_t>(start)), reported) << std::hex << start;
}

// A $FF in the file is the bootstrap ROM's read request, never a write: a
// cell that held something else is told so, not taken for a fault of the
// chip or the Erase switch.
TEST(BootCellCause, AByteOfFfIsReadNotWrittenWhateverTheCellHeld) {
  struct Case {
    uint8_t want, got;
    std::optional<uint8_t> old;
    const char* code;
  };
  const Case cases[] = {
      {0xFF, 0xB0, std::nullopt, "ff-not-written"},
      {0xFF, 0xB0, 0xB0, "ff-not-written"},
      {0x12, 0xFF, std::nullopt, "not-programmed"},
      {0x12, 0x35, 0x35, "not-taken"},
      {0x12, 0x12, std::nullopt, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cellCause(c.want, c.got, c.old).code, c.code) << +c.want;
  EXPECT_EQ(cellCause(0xFF, 0xB0).text,
            "$FF is read, not written, by the bootstrap ROM: the cell keeps B0");
}

}  // namespace
}  // namespace eepgm
