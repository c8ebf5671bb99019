// The board's text commands (the control channel's and the panel's) on any
// lines, run one after another on a board whose CPU runs a program that
// echoes what the line brings (or, after a first line "bootstrap", on the
// bootstrap ROM), a byte sent to it before each: a refusal always gives its
// reason; every answer fits in the control channel's bound; and the
// commands that only look (regs, mem, dis, status, help, break alone)
// change nothing on the board: its memory and registers as they were.
// Traces are not run: they write files.
#include "wiring/board_commands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "board/debugger.h"
#include "chip/memory_map.h"
#include "host/control_channel.h"

namespace {

using namespace eepgm::board;
namespace chip = eepgm::chip;

// The most commands an input runs (a step takes up to 100000 instructions).
constexpr int kMaxCommands = 16;

[[noreturn]] void fail(const char* what, std::string_view command) {
  std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(command.size()), command.data());
  std::abort();
}

// The words of a command, split as the board splits them.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return out;
    line.remove_prefix(start);
    const std::size_t end = std::min(line.size(), line.find_first_of(" \t"));
    out.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
}

// All the board shows: every cell and the CPU as the debugger sees it.
std::string snapshot(Board& board, double now) {
  std::string out;
  for (std::size_t a = 0; a < chip::kAddressSpace; ++a)
    out += static_cast<char>(board.peek(static_cast<uint16_t>(a)));
  const Board::CpuState s = board.cpuState(now);
  out += registerText(s.regs) + " " + std::to_string(s.cycles) + " " +
         std::to_string(static_cast<int>(s.run));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  while (!input.empty() && lines.size() < kMaxCommands + 1) {
    const std::size_t eol = input.find('\n');
    lines.push_back(input.substr(0, eol));
    input.remove_prefix(eol == std::string_view::npos ? input.size() : eol + 1);
  }

  Config c;  // no EEPROM file: none is touched here
  Board board(c);
  // Echoes every byte plus one: BRCLR 5,SCSR,* / LDA SCDR / INCA /
  // BRCLR 7,SCSR,* / STA SCDR / BRA to the start.
  const uint8_t echo[] = {0x0B, 0x10, 0xFD, 0xB6, 0x11, 0x4C, 0x0F,
                          0x10, 0xFD, 0xB7, 0x11, 0x20, 0xF3};
  for (std::size_t i = 0; i < sizeof echo; ++i)
    board.poke(static_cast<uint16_t>(chip::kRamLoadStart + i), echo[i]);
  double now = 0;
  board.connect(LineFormat{}, now);
  board.reset(now);
  std::size_t first = 0;
  if (!lines.empty() && lines[0] == "bootstrap") {
    first = 1;
  } else {
    now = 0.01;
    board.receive(8, now);
    board.send("\xFF", now);  // the bootstrap ROM jumps to the RAM program
  }

  for (std::size_t i = first; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::vector<std::string_view> w = words(line);
    const std::string_view verb = w.empty() ? "" : w[0];
    if (verb == "trace") continue;
    now += 1e-3;
    board.send("A", now);
    board.receive(8, now);
    const bool looks = verb == "regs" || verb == "mem" || verb == "dis" || verb == "status" ||
                       verb == "help" || verb == "io" || verb == "backtrace" ||
                       ((verb == "break" || verb == "watch") && w.size() == 1);
    const std::string before = looks ? snapshot(board, now) : "";
    const eepgm::ControlReply reply = runBoardCommand(board, line, now);
    if (!reply.ok && reply.text.empty()) fail("refused without a reason", line);
    const std::size_t answer = (reply.ok ? 4 : 8) + reply.text.size();
    if (answer > eepgm::kMaxControlAnswer) fail("an answer past the channel's bound", line);
    if (looks && snapshot(board, now) != before) fail("a look changed the board", line);
  }
  return 0;
}
