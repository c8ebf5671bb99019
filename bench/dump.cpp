// The memory dump from page 0 to page $1F on the simulated board: how long
// the program itself takes per byte, apart from the board's simulation, and
// how long the whole dump takes on a line paced at 9600 baud.
//
// Prints its figures; needs no benchmark library.

#include <chrono>
#include <cstdio>
#include <string>

#include "shell/bootstrap_commands.h"
#include "support/scenario.h"
#include "support/scripted_line.h"

namespace eepgm::test {
namespace {

using Wall = std::chrono::steady_clock;

double seconds(Wall::duration d) { return std::chrono::duration<double>(d).count(); }

struct Result {
  bool ended = false;
  std::string why;
  std::size_t requests = 0;
  double wall = 0;       // the whole run
  double board = 0;      // of that, inside the serial seam (the board)
  double virtual_s = 0;  // the test clock's time from the answer to the end
};

Result dumpAll(bool line_timing) {
  board::Config config = TestMachine::defaultBoard();
  config.line_timing = line_timing;
  TestMachine m(config);
  ScriptedLine timed(*m.serial);
  TestWaiter waiter(m.script, m.clock, timed, m.controls.get());
  Platform pf{m.screen, m.display,   m.keyboard, m.clock,         waiter,
              *m.files, *m.commands, timed,      m.controls.get()};

  for (char c : std::string("0\r")) m.script.key(std::string(1, c));
  double started = 0;
  m.script.check([&] { started = m.clock.now(); });
  // Pages 0, 1, 2 and 8 to $1F: 27 pauses.
  for (int i = 0; i < 27; ++i) {
    m.script.when(25, "Press any key to continue or ESC to quit");
    m.script.key(" ");
  }
  Result r;
  auto t0 = Wall::now();
  try {
    dumpCommand(pf, m.state);
    r.ended = true;
  } catch (const ScriptEnded& e) {
    r.why = e.why;
  }
  r.wall = seconds(Wall::now() - t0);
  r.board = seconds(timed.inside);
  r.requests = m.board->wireFromPc().size() / 3;
  r.virtual_s = m.clock.now() - started;
  if (m.screen.rowTrimmed(m.screen.row() - 1) != "Command interrupted.") {
    r.ended = false;
    r.why = "the dump did not reach its end lines";
  }
  return r;
}

}  // namespace
}  // namespace eepgm::test

int main() {
  using eepgm::test::dumpAll;
  // Pages 0 (133 cells asked for), 1, 2 (128 cells) and 8 to $1F.
  const std::size_t expected = 133 + 256 + 128 + 24 * 256;

  auto instant = dumpAll(false);
  std::printf("memory dump, pages 0 to $1F, instant line\n");
  if (!instant.ended) std::printf("  FAILED: %s\n", instant.why.c_str());
  std::printf("  requests             %zu (expected %zu)\n", instant.requests, expected);
  std::printf("  wall time            %.3f s\n", instant.wall);
  std::printf("  board's share        %.3f s\n", instant.board);
  if (instant.requests > 0) {
    std::printf("  program per byte     %.2f us\n",
                (instant.wall - instant.board) / static_cast<double>(instant.requests) * 1e6);
    std::printf("  all per byte         %.2f us\n",
                instant.wall / static_cast<double>(instant.requests) * 1e6);
  }

  auto paced = dumpAll(true);
  std::printf("memory dump, pages 0 to $1F, 9600 baud line timing\n");
  if (!paced.ended) std::printf("  FAILED: %s\n", paced.why.c_str());
  std::printf("  requests             %zu\n", paced.requests);
  std::printf("  line time            %.1f s (virtual)\n", paced.virtual_s);
  if (paced.requests > 0)
    std::printf("  line time per byte   %.2f ms (4 frames of 10 bits)\n",
                paced.virtual_s / static_cast<double>(paced.requests) * 1e3);
  std::printf("  wall time            %.3f s\n", paced.wall);
  return instant.ended && paced.ended && instant.requests == expected ? 0 : 1;
}
