// The board's option words ($EEPGM_BOARD and the standalone board's command
// line) on any text: a word that is refused changes nothing; the words that
// are taken give times and a clock that are numbers, and a board built with
// them runs a busy program for a millisecond of its time in bounded work
// (a clock so fast or so odd that its time never moves would hang the
// program here).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "board/board.h"
#include "board/options.h"
#include "chip/memory_map.h"

namespace {

using namespace eepgm::board;
namespace chip = eepgm::chip;

[[noreturn]] void fail(const char* what, std::string_view words) {
  std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(words.size()), words.data());
  std::abort();
}

bool same(const Config& a, const Config& b) {
  return a.bootstrap == b.bootstrap && a.erase == b.erase && a.line_timing == b.line_timing &&
         a.eeprom_file == b.eeprom_file && a.faults.silent == b.faults.silent &&
         a.faults.bad_cell == b.faults.bad_cell && a.faults.bad_xor == b.faults.bad_xor &&
         a.faults.echo_delay == b.faults.echo_delay && a.faults.stop_after == b.faults.stop_after &&
         a.bus_hz == b.bus_hz && a.reset_byte == b.reset_byte;
}

// Connects, presses Reset, starts a program that branches to itself
// and runs it for a millisecond.
void runBoard(Config c) {
  c.eeprom_file.clear();  // the words may name any file; none is touched here
  Board board(c);
  board.poke(chip::kRamLoadStart, 0x20);  // BRA *
  board.poke(chip::kRamLoadStart + 1, 0xFE);
  double now = 0;
  board.connect(LineFormat{}, now);
  board.reset(now);
  now = 0.01;
  board.receive(8, now);
  board.send("\xFF", now);
  for (int i = 0; i < 10; ++i) {
    now += 1e-4;
    board.receive(8, now);
    board.nextEvent(now);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view words(reinterpret_cast<const char*>(data), size);
  Config c;
  std::string error;
  // Word by word, as applyOptions splits them.
  std::string_view rest = words;
  for (;;) {
    std::size_t comma = rest.find(',');
    std::string_view word = rest.substr(0, comma);
    Config before = c;
    if (!applyOption(c, word, error)) {
      if (!same(c, before)) fail("a refused word changed the board", word);
      if (error.empty()) fail("a word was refused without a reason", word);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (!std::isfinite(c.faults.echo_delay) || c.faults.echo_delay < 0) fail("late echo", words);
  if (!std::isfinite(c.bus_hz) || c.bus_hz < 1000) fail("bus clock", words);
  if (c.faults.bad_cell < -1 || c.faults.bad_cell > 0x1FFF) fail("bad cell", words);
  runBoard(c);
  return 0;
}
