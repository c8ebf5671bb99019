// The terminal taking a burst of 1 MB from the simulated board at 115200
// baud with line timing: nothing is lost, the screen ends with the last
// bytes received, XOFF goes out whenever more than 128 bytes wait, and the
// program drains faster than the line delivers.  Also: how often the
// terminal wakes while nothing arrives and nothing is typed.
//
// The board runs a program from RAM that sends 16 x 256 x 256 bytes, the
// printable characters $20 to $7E over and over, as fast as its SCI can,
// then stops.  Two hosts are modelled: one that wakes the program for every
// byte as it arrives, and one that wakes it only every 20 ms (a loaded
// machine), so that bytes pile up between drains.
//
// Prints its figures; needs no benchmark library.

#include "monitor/terminal.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "support/scenario.h"
#include "support/scripted_line.h"

namespace eepgm::test {
namespace {

using Wall = std::chrono::steady_clock;

constexpr std::size_t kBurst = 16u * 256 * 256;
// A bus clock whose SCI divides down to 115200 baud exactly (BAUD = $00).
constexpr double kBusHz = 1'843'200;
constexpr int kBaud = 115200;

// The sender, loaded at $007D:
//   clr $0D            BAUD: prescaler 1, divider 1
//   lda #$20
//   ldx #$10           16 x 256 x 256 bytes
// l3: clr $B0
// l2: clr $B1
// l1: brclr 7,$10,l1   wait for TDRE
//   sta $11            SCDR
//   inca
//   cmp #$7F
//   bne s
//   lda #$20
// s: dec $B1
//   bne l1
//   dec $B0
//   bne l2
//   decx
//   bne l3
// tc: brclr 6,$10,tc   wait for the last byte to leave
//   stop
constexpr uint8_t kSender[] = {0x3F, 0x0D, 0xA6, 0x20, 0xAE, 0x10, 0x3F, 0xB0, 0x3F, 0xB1,
                               0x0F, 0x10, 0xFD, 0xB7, 0x11, 0x4C, 0xA1, 0x7F, 0x26, 0x02,
                               0xA6, 0x20, 0x3A, 0xB1, 0x26, 0xF0, 0x3A, 0xB0, 0x26, 0xEA,
                               0x5A, 0x26, 0xE5, 0x0D, 0x10, 0xFD, 0x8E};

// COM1 passed through to the board (the fake keeps the time spent inside
// it, the board's share, every byte read and every byte written with the
// bytes waiting then), and the most bytes that ever waited.
class MeteredLine : public ScriptedLine {
 public:
  explicit MeteredLine(Serial& inner) : ScriptedLine(inner) {}

  std::size_t waiting() override {
    std::size_t n = ScriptedLine::waiting();
    if (n > most_waiting) most_waiting = n;
    return n;
  }
  std::size_t most_waiting = 0;
};

// The test waiter with a host that wakes the program only on multiples of
// `tick` seconds (0: at once).
class HostWaiter : public Waiter {
 public:
  HostWaiter(Script& script, VirtualClock& clock, Serial& serial, BoardControls& board, double tick)
      : script_(script), clock_(clock), serial_(serial), board_(board), tick_(tick) {}
  void wait(double deadline) override {
    ++waits;
    if (script_.keyReady()) return;
    if (serial_.isOpen() && serial_.waiting() > 0) return;
    double next = std::min({deadline, board_.nextEvent(), script_.gateTime()});
    if (std::isinf(next)) throw ScriptEnded{"nothing more will happen"};
    if (tick_ > 0) next = std::ceil(next / tick_) * tick_;
    clock_.set(std::max(next, clock_.now()) + 1e-6);
  }
  long waits = 0;

 private:
  Script& script_;
  VirtualClock& clock_;
  Serial& serial_;
  BoardControls& board_;
  double tick_;
};

struct BurstResult {
  std::string failure;  // empty: every check held
  double wall = 0, board = 0, line_seconds = 0;
  std::size_t received = 0, reads = 0, xoffs = 0, xons = 0, most_waiting = 0;
};

BurstResult burst(double tick) {
  board::Config config = TestMachine::defaultBoard();
  config.line_timing = true;
  config.bus_hz = kBusHz;
  TestMachine m(config);
  for (std::size_t i = 0; i < sizeof kSender; ++i)
    m.board->poke(static_cast<uint16_t>(0x7D + i), kSender[i]);
  BurstResult r;

  // Start the sender as a RAM load would: the bootstrap ROM's first byte,
  // then $FF.
  m.serial->open("COM1: 9600,N,8,1,CS,DS,CD,BIN");
  m.controls->pressReset();
  while (m.serial->waiting() == 0) m.clock.set(m.serial->nextEvent() + 1e-6);
  m.serial->read(1);
  m.serial->write("\xff");
  // On to the moment the $FF reaches the chip, and no further: the sender
  // starts then, and the terminal is to be there for its first byte.
  for (int i = 0; i < 100 && !m.board->programRunning(); ++i) {
    m.clock.set(m.serial->nextEvent());
    m.serial->waiting();
  }
  m.serial->close();
  if (!m.board->programRunning()) {
    r.failure = "the sender did not start";
    return r;
  }

  MeteredLine meter(*m.serial);
  HostWaiter waiter(m.script, m.clock, meter, *m.controls, tick);
  Platform pf{m.screen, m.display,   m.keyboard, m.clock,         waiter,
              *m.files, *m.commands, meter,      m.controls.get()};
  typeLine(m.script, "\"115200,N,8,1\"");
  double opened = 0;
  m.script.when(25, "F10 = exit");
  m.script.check([&] { opened = m.clock.now(); });

  auto t0 = Wall::now();
  try {
    terminal(consoleOf(pf), pf.serial, pf.controls, pf.clock, pf.appends, pf.files, m.state);
    r.failure = "the terminal returned";
  } catch (const ScriptEnded&) {
  }
  r.wall = std::chrono::duration<double>(Wall::now() - t0).count();
  r.board = std::chrono::duration<double>(meter.inside).count();
  r.line_seconds = m.clock.now() - opened;
  r.received = meter.received.size();
  r.reads = meter.reads();
  std::size_t xoff_at_128_or_less = 0;
  for (const ScriptedLine::Written& w : meter.flowControl()) {
    if (w.byte == 19) {
      ++r.xoffs;
      if (w.waiting <= 128) ++xoff_at_128_or_less;
    } else {
      ++r.xons;
    }
  }
  r.most_waiting = meter.most_waiting;

  // The bytes must be the sender's cycle from its first byte, none missing.
  const std::string& got = meter.received;
  std::size_t bad = got.size();
  for (std::size_t i = 0; i < got.size() && bad == got.size(); ++i)
    if (got[i] != static_cast<char>(0x20 + i % 95)) bad = i;
  if (got.size() != kBurst) {
    r.failure = "received " + std::to_string(got.size()) + " of " + std::to_string(kBurst);
  } else if (bad != got.size()) {
    r.failure = "byte " + std::to_string(bad) + " is not the one sent";
  } else if (xoff_at_128_or_less > 0) {
    r.failure = "XOFF sent with 128 bytes or fewer waiting";
  } else if (meter.most_waiting > 128 && r.xoffs == 0) {
    r.failure = "more than 128 bytes waited and no XOFF went out";
  } else if (r.xoffs > 0 && r.xons == 0) {
    r.failure = "XOFF without XON";
  } else {
    // No control bytes in the stream: the screen's last row is the last
    // bytes received.
    std::size_t tail = got.size() % 80 == 0 ? 80 : got.size() % 80;
    const Screen& s = m.screen;
    if (s.rowText(s.row()).substr(0, tail) != got.substr(got.size() - tail))
      r.failure = "the screen does not end with the last bytes received";
  }
  return r;
}

void report(const char* title, const BurstResult& r) {
  double line_rate = kBaud / 10.0;  // bytes a second, 10 bits a frame
  double program = r.wall - r.board;
  std::printf("%s\n", title);
  std::printf("  %s\n", r.failure.empty() ? "nothing lost, screen ends with the last bytes"
                                          : ("FAILED: " + r.failure).c_str());
  std::printf("  bytes received       %zu in %zu reads\n", r.received, r.reads);
  std::printf("  most bytes waiting   %zu\n", r.most_waiting);
  std::printf("  XOFF / XON sent      %zu / %zu\n", r.xoffs, r.xons);
  std::printf("  line time            %.1f s (virtual; %.0f bytes/s)\n", r.line_seconds, line_rate);
  std::printf("  wall time            %.3f s, of which the board %.3f s\n", r.wall, r.board);
  if (program > 0) {
    double drain = static_cast<double>(r.received) / program;
    std::printf("  program's drain rate %.0f bytes/s = %.0f x the line rate\n", drain,
                drain / line_rate);
  }
}

// The terminal with nothing arriving and nothing typed for 60 virtual
// seconds, then F10: how many times it woke.
long idleWakes() {
  TestMachine m;
  HostWaiter waiter(m.script, m.clock, *m.serial, *m.controls, 0);
  Platform pf{m.screen, m.display,   m.keyboard, m.clock,         waiter,
              *m.files, *m.commands, *m.serial,  m.controls.get()};
  typeLine(m.script, "");
  m.script.when(25, "F10 = exit");
  long before = 0;
  m.script.check([&] { before = waiter.waits; });
  m.script.pause(60);
  m.script.key(std::string{'\0', 68});
  terminal(consoleOf(pf), pf.serial, pf.controls, pf.clock, pf.appends, pf.files, m.state);
  return waiter.waits - before;
}

}  // namespace
}  // namespace eepgm::test

int main() {
  using namespace eepgm::test;
  BurstResult every = burst(0);
  report("1 MB at 115200 baud, the program woken for every byte", every);
  BurstResult coarse = burst(0.020);
  report("1 MB at 115200 baud, the program woken every 20 ms", coarse);
  long wakes = idleWakes();
  std::printf("idle terminal, 60 s with nothing in or out\n");
  std::printf("  waits that returned  %ld (a polling loop would make millions)\n", wakes);
  std::printf(
      "  host CPU while idle: measured on the real program by\n"
      "  tests/e2e/board_check_terminal.sh\n");
  return every.failure.empty() && coarse.failure.empty() ? 0 : 1;
}
