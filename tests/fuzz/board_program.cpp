// Any program loaded into the simulated board's RAM and started, with any
// bytes sent to it at any times, on a line timed at 9600 baud: whatever the
// program does with the CPU and the SCI,
// - the CPU runs at the bus clock, neither ahead of the board's time nor
//   behind it;
// - no more bytes reach the PC than the fastest setting of the SCI can put
//   on the wire;
// - the board's next event is never in the past, so a wait on it cannot
//   spin;
// and the input pins (port D, the timer's captures, IRQ) move at random
// moments.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/board.h"
#include "board/frame.h"
#include "chip/memory_map.h"

namespace {

using namespace eepgm::board;
namespace chip = eepgm::chip;

constexpr double kBusHz = 2'000'000;
// The RAM load area from $007D.
constexpr std::size_t kLoadArea = 97;
// The fastest SCI rate is the bus clock / 16; a frame has 10 bits or more.
constexpr double kShortestFrame = 10 * 16 / kBusHz;
// Cycles the CPU may run past a moment: the longest instruction, an
// interrupt entry after it, and an idle loop's round-up.
constexpr double kCycleSlack = 11 + 10 + 5;
// How long one input may run the board, in seconds.
constexpr double kRunLimit = 0.01;

[[noreturn]] void fail(const char* what, double now) {
  std::fprintf(stderr, "%s at %.6f s\n", what, now);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Config c;
  c.line_timing = true;
  c.bus_hz = kBusHz;
  Board board(c);
  // The user vectors (SCI, timers, IRQ, SWI, reset) come first, then the
  // program; the times and bytes sent are taken from the input's end.
  for (uint16_t a = 0x1FF2; a <= 0x1FFF && in.remaining_bytes() > 0; ++a)
    board.poke(a, in.ConsumeIntegral<uint8_t>());
  std::string program =
      in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, kLoadArea));
  for (std::size_t i = 0; i < program.size(); ++i)
    board.poke(static_cast<uint16_t>(chip::kRamLoadStart + i), static_cast<uint8_t>(program[i]));

  LineFormat line;  // 9600,N,8,1, as the bootstrap ROM talks
  double now = 0;
  board.connect(line, now);
  board.reset(now);
  now = 0.01;
  board.receive(1, now);  // the bootstrap ROM's first byte
  board.send("\xFF", now);
  // The program starts when the start byte's last bit is in.
  const double started = now + FrameFormat{}.seconds();
  const uint64_t cycles_before = board.stats().cycles;
  std::size_t to_pc = board.wireToPc().size();

  while (now < started + kRunLimit) {
    uint8_t control = in.remaining_bytes() > 0 ? in.ConsumeIntegral<uint8_t>() : 0xFF;
    now += (control & 0x0F) * 1e-4 + ((control & 0x30) == 0x30 ? 5e-3 : 0);
    if (control & 0x40) board.send(in.ConsumeBytesAsString(1 + (control >> 7)), now);
    if ((control & 0x30) == 0x20 && in.remaining_bytes() > 0) {
      // The outside world moves the input pins: port D, TCAP1, TCAP2, IRQ.
      uint8_t levels = in.ConsumeIntegral<uint8_t>();
      Pins pins;
      pins.port[3] = levels;
      pins.tcap1 = levels & 1;
      pins.tcap2 = levels & 2;
      pins.irq = levels & 4;
      board.setPins(pins, now);
    }
    board.receive(64, now);
    double next = board.nextEvent(now);
    if (!(next > now)) fail("the next event is in the past", now);

    if (now > started) {
      double ran = static_cast<double>(board.stats().cycles - cycles_before);
      double due = (now - started) * kBusHz;
      if (ran > due + kCycleSlack) fail("the CPU ran ahead of the board's time", now);
      if (ran < due - kCycleSlack) fail("the CPU fell behind the board's time", now);
    }
    double sent = static_cast<double>(board.wireToPc().size() - to_pc);
    if (sent > std::max(0.0, now - started) / kShortestFrame + 2)
      fail("bytes faster than any line", now);
  }
  return 0;
}
