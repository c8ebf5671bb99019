#include "wiring/board_commands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "board/debugger.h"
#include "board/disassembler.h"
#include "chip/memory_map.h"
#include "chip/text.h"

namespace eepgm::board {
namespace {

constexpr std::string_view kNotes[] = {
    "ADDR is hex ($1F, 0x1F or 1F; quote the $ in a shell), LEN and N decimal.",
    "regs, mem and dis change nothing: no flag is cleared, no counter latched.",
    "break, step and stop are refused while the bootstrap ROM runs.",
};

// The most a single command takes on.
constexpr int kMaxStep = 100000;
constexpr int kMaxDis = 1000;
constexpr int kBytesPerRow = 16;

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) out.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

std::string status(Board& board, double now) {
  const Config& c = board.config();
  std::string out = "switch=";
  out += c.bootstrap ? "bootstrap" : "user";
  out += " erase=";
  out += c.erase ? "on" : "off";
  out += " chip=";
  // What the chip does, as the debugger sees it: a stopped CPU is stopped
  // whatever program it holds.
  switch (board.cpuState(now).run) {
    case Board::CpuRun::kRunning:
      out += "running";
      break;
    case Board::CpuRun::kStopped:
      out += "stopped";
      break;
    case Board::CpuRun::kBootstrap:
      out += "bootstrap";
      break;
  }
  out += "\n";
  // A programmed byte the EEPROM file could not keep (its echo went out
  // inverted).
  if (!board.keepFault().empty()) out += "not kept: " + board.keepFault() + "\n";
  return out;
}

// An address in the chip's map: hex, with or without $ or 0x.
bool parseAddress(std::string_view text, uint16_t& out) {
  if (text.starts_with("$")) {
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
  }
  unsigned v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      v >= chip::kAddressSpace)
    return false;
  out = static_cast<uint16_t>(v);
  return true;
}

bool parseCount(std::string_view text, int max, int& out) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < 1 || v > max)
    return false;
  out = v;
  return true;
}

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "$%04X", v);
  return buf;
}

ControlReply refuse(std::string why) { return {false, std::move(why)}; }

std::string regsLine(Board& board, double now) {
  const Board::CpuState s = board.cpuState(now);
  const char* run = s.run == Board::CpuRun::kRunning   ? "running"
                    : s.run == Board::CpuRun::kStopped ? "stopped"
                                                       : "bootstrap";
  return registerText(s.regs) + " " + run + " cycles=" + std::to_string(s.cycles) + "\n";
}

// Rows of 16 laid out as in the memory dump: the address, the bytes with a
// dash after the eighth, the text column in plain ASCII for a shell ('.' for
// control codes and $7F up, where the dump's screen shows CP437 glyphs).
std::string memDump(Board& board, uint16_t address, int length) {
  std::string out;
  for (int row = 0; row < length; row += kBytesPerRow) {
    char field[16];
    std::snprintf(field, sizeof field, "%04X  ", address + row);
    std::string line = field, text;
    for (int i = 0; i < kBytesPerRow; ++i) {
      if (row + i < length) {
        const uint8_t byte = board.peek(static_cast<uint16_t>(address + row + i));
        std::snprintf(field, sizeof field, "%02X ", byte);
        line += field;
        text += byte < 32 || byte >= 0x7F ? '.' : static_cast<char>(byte);
      } else {
        line += "   ";
      }
      if (i == kBytesPerRow / 2 - 1) line += "- ";
    }
    out += line + "  " + text + "\n";
  }
  return out;
}

std::string defaultTraceFile() {
  return std::filesystem::path(builtInControlSocketPath()).parent_path() / "eepgm-trace.txt";
}

using Args = std::span<const std::string>;

ControlReply reset(Board& board, Args, double now) {
  board.reset(now);
  return {true, ""};
}

ControlReply moveSwitch(Board& board, Args args, double) {
  if (args.size() != 1 || (args[0] != "user" && args[0] != "bootstrap"))
    return refuse("switch takes user or bootstrap");
  board.config().bootstrap = args[0] == "bootstrap";
  return {true, ""};
}

ControlReply erase(Board& board, Args args, double) {
  if (args.size() != 1 || (args[0] != "on" && args[0] != "off"))
    return refuse("erase takes on or off");
  board.config().erase = args[0] == "on";
  return {true, ""};
}

ControlReply showStatus(Board& board, Args, double now) { return {true, status(board, now)}; }

ControlReply setPin(Board& board, Args args, double now) {
  Pins pins = board.config().pins;
  const std::string level = args.empty() ? "" : args.back();
  const bool high = level == "1";
  if (args.size() == 2 && (level == "0" || high)) {
    std::string name = args[0];
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool* pin = name == "tcap1"   ? &pins.tcap1
                : name == "tcap2" ? &pins.tcap2
                : name == "irq"   ? &pins.irq
                                  : nullptr;
    if (pin != nullptr) {
      // The edge, if any, is the chip's at this moment (Board::setPins).
      *pin = high;
      board.setPins(pins, now);
      return {true, ""};
    }
  }
  const std::string port = args.size() == 3 ? args[0] : "";
  const int index = port.size() == 1 ? (port[0] | 0x20) - 'a' : -1;
  int bit = -1;
  if (args.size() == 3 && args[1].size() == 1 && args[1][0] >= '0' && args[1][0] <= '7')
    bit = args[1][0] - '0';
  if (index < 0 || index > 3 || bit < 0 || (level != "0" && !high))
    return refuse(
        "pin takes a port A to D, a bit 0 to 7 and a level 0 or 1, or TCAP1, TCAP2 or IRQ and a "
        "level");
  const auto mask = static_cast<uint8_t>(1u << bit);
  pins.port[index] =
      static_cast<uint8_t>(high ? pins.port[index] | mask : pins.port[index] & ~mask);
  board.setPins(pins, now);
  return {true, ""};
}

ControlReply setBreakpoint(Board& board, Args args, double now) {
  if (args.empty()) {
    const std::string list = board.debugger().breakpoints();
    return {true, list.empty() ? "" : list + "\n"};
  }
  uint16_t address = 0;
  if (args.size() != 1 || !parseAddress(args[0], address))
    return refuse("break takes one address, $0000 to $1FFF");
  if (board.cpuState(now).run == Board::CpuRun::kBootstrap)
    return refuse("the chip runs no program of its own (bootstrap ROM)");
  board.debugger().setBreakpoint(address, true);
  return {true, ""};
}

ControlReply deleteBreakpoint(Board& board, Args args, double) {
  uint16_t address = 0;
  if (args.size() != 1 || !parseAddress(args[0], address))
    return refuse("delete takes one address, $0000 to $1FFF");
  if (!board.debugger().setBreakpoint(address, false))
    return refuse("no breakpoint at " + hex4(address));
  return {true, ""};
}

ControlReply stop(Board& board, Args, double now) {
  std::string why;
  if (!board.stopCpu(now, why)) return refuse(why);
  return {true, regsLine(board, now)};
}

ControlReply resume(Board& board, Args, double now) {
  std::string why;
  if (!board.continueCpu(now, why)) return refuse(why);
  return {true, ""};
}

ControlReply step(Board& board, Args args, double now) {
  int count = 1;
  if (args.size() > 1 || (args.size() == 1 && !parseCount(args[0], kMaxStep, count)))
    return refuse("step takes a count of instructions, 1 to " + std::to_string(kMaxStep));
  std::string why;
  if (board.stepCpu(count, now, why) < 0) return refuse(why);
  return {true, regsLine(board, now)};
}

ControlReply regs(Board& board, Args, double now) { return {true, regsLine(board, now)}; }

ControlReply mem(Board& board, Args args, double now) {
  uint16_t address = 0;
  int count = kBytesPerRow;
  if (args.empty() || args.size() > 2 || !parseAddress(args[0], address) ||
      (args.size() == 2 && !parseCount(args[1], static_cast<int>(chip::kAddressSpace), count)))
    return refuse("mem takes an address, $0000 to $1FFF, and a length");
  if (address + count > static_cast<int>(chip::kAddressSpace)) return refuse("mem goes past $1FFF");
  board.cpuState(now);  // the board brought up to now
  return {true, memDump(board, address, count)};
}

ControlReply dis(Board& board, Args args, double now) {
  uint16_t address = 0;
  int count = 10;
  if (args.empty() || args.size() > 2 || !parseAddress(args[0], address) ||
      (args.size() == 2 && !parseCount(args[1], kMaxDis, count)))
    return refuse("dis takes an address, $0000 to $1FFF, and a count to " +
                  std::to_string(kMaxDis));
  board.cpuState(now);
  std::string out;
  for (int i = 0; i < count; ++i) {
    const Instruction in = disassemble(address, [&](uint16_t a) { return board.peek(a); });
    out += in.line() + "\n";
    address = static_cast<uint16_t>((address + in.length) & chip::kAddressMask);
  }
  return {true, out};
}

ControlReply trace(Board& board, Args args, double now) {
  // What ran up to now belongs before the switch, on or off.
  board.cpuState(now);
  if (args.size() == 1 && args[0] == "off") {
    board.debugger().traceOff();
    return {true, ""};
  }
  if ((args.size() == 1 || args.size() == 2) && args[0] == "on") {
    const std::string path = args.size() == 2 ? args[1] : defaultTraceFile();
    if (!path.starts_with("/")) return refuse("trace takes an absolute path: " + path);
    std::string why;
    if (!board.debugger().traceOn(path, why)) return refuse(why);
    return {true, "tracing into " + path + "\n"};
  }
  return refuse("trace takes on [FILE] or off");
}

ControlReply help(Board&, Args, double) { return {true, boardCommandHelp()}; }

// The dispatch and the help.  A command with an empty usage is refused any
// argument before it runs.
constexpr std::array kCommands = {
    BoardCommand{"reset", "", "press the Reset switch", reset},
    BoardCommand{"switch", "user|bootstrap", "move the User/Bootstrap switch (acts at next reset)",
                 moveSwitch},
    BoardCommand{"erase", "on|off", "move the Erase switch", erase},
    BoardCommand{"status", "", "the switches and what the chip is doing", showStatus},
    BoardCommand{"pin", "PORT BIT 0|1", "the level on an input pin (PORT A to D, BIT 0 to 7)",
                 setPin},
    BoardCommand{"pin", "NAME 0|1",
                 "the level on TCAP1, TCAP2 or IRQ, at once: an edge captures or latches an "
                 "interrupt as the chip is set up to",
                 setPin},
    BoardCommand{"break", "[ADDR]", "stop before the instruction at ADDR (alone: list them)",
                 setBreakpoint},
    BoardCommand{"delete", "ADDR", "remove the breakpoint at ADDR", deleteBreakpoint},
    BoardCommand{"stop", "", "stop the CPU (its timer stands still)", stop},
    BoardCommand{"continue", "", "let a stopped CPU go on", resume},
    BoardCommand{"step", "[N]", "run N instructions (1), then stop; prints regs", step},
    BoardCommand{"regs", "",
                 "the registers and what the CPU is doing (running, stopped or bootstrap), as "
                 "PC=0080 A=01 X=00 SP=00FF CC=E0 H=0 I=0 N=0 Z=0 C=0 stopped cycles=1234",
                 regs},
    BoardCommand{"mem", "ADDR [LEN]",
                 "LEN bytes from ADDR (16), 16 a row laid out as in the memory dump, the text "
                 "column plain ASCII ('.' for control codes and $7F up)",
                 mem},
    BoardCommand{"dis", "ADDR [N]", "N instructions disassembled from ADDR (10)", dis},
    BoardCommand{"trace", "on [FILE] | off",
                 "every instruction run, with its cycles and the registers after it, into FILE "
                 "(an absolute path; up to 16 MB)",
                 trace},
    BoardCommand{"help", "", "these commands", help},
};

// The dispatch runs the first row of a name, so the rows of a command with
// two forms come together, run the same, and take arguments.
constexpr bool rowsOfANameAgree() {
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    const BoardCommand& c = kCommands[i];
    if (c.name.empty() || c.name.find_first_of(" \t") != std::string_view::npos || c.run == nullptr)
      return false;
    for (std::size_t j = i + 1; j < kCommands.size(); ++j) {
      if (kCommands[j].name != c.name) continue;
      if (kCommands[j - 1].name != c.name || kCommands[j].run != c.run || c.usage.empty() ||
          kCommands[j].usage.empty())
        return false;
    }
  }
  return true;
}
static_assert(rowsOfANameAgree());

}  // namespace

std::string BoardCommand::syntax() const {
  std::string out(name);
  if (!usage.empty()) out += " " + std::string(usage);
  return out;
}

ControlReply runBoardCommand(Board& board, std::string_view command, double now) {
  const std::vector<std::string> w = words(command);
  if (w.empty()) return refuse("no command (help lists them)");
  const std::string& name = w[0];
  const auto found = std::ranges::find(kCommands, std::string_view(name), &BoardCommand::name);
  if (found == kCommands.end()) return refuse("unknown command \"" + name + "\" (help lists them)");
  const Args args = Args(w).subspan(1);
  if (found->usage.empty() && !args.empty()) return refuse(name + " takes no arguments");
  return found->run(board, args, now);
}

std::span<const BoardCommand> boardCommands() { return kCommands; }

std::string boardCommandHelp(std::string_view indent) {
  // "reset                  press the Reset switch"
  constexpr std::size_t kMeaningColumn = 23;
  constexpr std::size_t kWidth = 79;
  std::string out;
  for (const BoardCommand& c : kCommands)
    out += twoColumns(std::string(indent) + c.syntax(), c.help, indent.size() + kMeaningColumn,
                      kWidth);
  for (std::string_view note : kNotes) out += std::string(indent) + std::string(note) + "\n";
  return out;
}

}  // namespace eepgm::board
