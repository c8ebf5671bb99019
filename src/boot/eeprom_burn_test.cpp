#include "boot/eeprom_burn.h"

#include <gtest/gtest.h>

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
  for (auto [start, reported] : edges)
    EXPECT_EQ(wrongEchoReported(static_cast<int16_t>(start)), reported) << std::hex << start;
}

}  // namespace
}  // namespace eepgm
