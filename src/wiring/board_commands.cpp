/*
 * Turns one line of text into a board action and a text reply, and writes the help from the same
 * table that drives the dispatch. A command is split into words, its first word is looked up in
 * kCommands, and the row's handler gets the remaining words, the board and the time `now`. The
 * handlers check their arguments, turn names and numbers into addresses and values through shared
 * parsers, and pass the work to the board or its debugger. The board is the state they share, so
 * those that read the chip first have it brought up to `now` before they peek at memory. A refusal
 * is a reply with false and the reason, and ioRegisters gives the register list that `io` prints.
 */
#include "wiring/board_commands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/debugger.h"
#include "board/disassembler.h"
#include "board/opcodes.h"
#include "chip/memory_map.h"
#include "chip/registers.h"
#include "chip/text.h"

namespace eepgm::board {
namespace {

// Printed as they stand below the command table by boardCommandHelp, one entry to a line, with two
// leading blanks marking a continuation. They describe what the parsers below accept, so a change
// to parseAddress, parseRange or the `break` syntax has to be carried over here by hand.
constexpr std::string_view kNotes[] = {
    "ADDR is hex ($1F, 0x1F or 1F; quote the $ in a shell), or with symbols loaded",
    "  a label, LABEL+N or LABEL-N (N decimal, or hex with $ or 0x), and for break",
    "  and until FILE:LINE (the first code at or after the line).  RANGE is ADDR",
    "  or ADDR-ADDR.  VALUE and BYTE are hex; LEN and N decimal.",
    "COND compares A, X, SP, PC, CC, a flag (H I N Z C) or a byte ([ADDR]) with a",
    "  VALUE (== != < > <= >=), && between: break wait if 'X == 3 && [$80] != 0'.",
    "regs, mem, dis, io and backtrace change nothing and trip no watch.",
    "continue, next, finish and until answer at once; status and regs tell the",
    "  stop.  stop, step, next and set are refused while the bootstrap ROM runs;",
    "  breakpoints and watches act from the program's first instruction.",
};

// The most a single command takes on.
constexpr int kMaxStep = 100000;
constexpr int kMaxDis = 1000;
// Also the length `mem` shows when none is given. memDump sets its dash after half of this and
// pads a short last row up to it, so the layout follows the constant.
constexpr int kBytesPerRow = 16;

// Splits at blanks and tabs. Runs of them count as one separator and those at either end give
// nothing, so no word is ever empty and a blank command gives an empty list. Quotes have no
// meaning here: a condition quoted in the shell still arrives as several words, which
// setBreakpoint joins again.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) out.push_back(std::move(word));
      // A moved-from string is valid but its content is unspecified, so it is cleared before the
      // next word is gathered.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

// The one source of the state words, used by both `status` and the register line. kBootstrap
// leaves the switch to share the final return, which also gives the function a value on every
// path.
std::string_view runWord(Board::CpuRun run) {
  switch (run) {
    case Board::CpuRun::kRunning:
      return "running";
    case Board::CpuRun::kWaiting:
      return "waiting";
    case Board::CpuRun::kHalted:
      return "halted";
    case Board::CpuRun::kStopped:
      return "stopped";
    case Board::CpuRun::kBootstrap:
      break;
  }
  return "bootstrap";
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
  const Board::CpuRun run = board.cpuState(now).run;
  // The state comes from cpuState(now), called before lastStop and keepFault are read, so those
  // lines describe the board at `now` and not at an earlier moment.
  out += runWord(run);
  out += "\n";
  if (run == Board::CpuRun::kStopped) out += "stop: " + board.debugger().lastStop().text + "\n";
  // A programmed byte the EEPROM file could not keep (its echo went out
  // inverted).
  if (!board.keepFault().empty()) out += "not kept: " + board.keepFault() + "\n";
  return out;
}

// An address in the chip's map: hex, with or without $ or 0x, or a name of
// the symbols loaded; FILE:LINE too when `lines`.
bool parseAddress(Board& board, std::string_view text, uint16_t& out, std::string& why,
                  bool lines = false) {
  // On failure `out` keeps its old value and `why` gets the resolver's own message, which the
  // handlers pass on as the refusal. `lines` is off by default, so only break, delete and until,
  // which ask for it, take FILE:LINE.
  const Symbols::Resolved r = board.debugger().symbols().resolve(text, lines);
  if (!r.address) {
    why = r.error;
    return false;
  }
  out = *r.address;
  return true;
}

// FIRST-LAST, or one address.  A dash may be a name's offset (wait-2), so
// the first split that gives two addresses is taken.
bool parseRange(Board& board, std::string_view text, uint16_t& first, uint16_t& last,
                std::string& why) {
  // The search starts at the second character, so a leading dash never splits off an empty first
  // address. With "$80-$8F" the dash at index 3 gives $80 and $8F, and `last` is included in the
  // range.
  for (std::size_t dash = text.find('-', 1); dash != std::string_view::npos;
       dash = text.find('-', dash + 1)) {
    // A split that fails is only a trial, so its message is dropped. The reason the user sees
    // comes from reading the whole text as one address further down.
    std::string ignored;
    if (parseAddress(board, text.substr(0, dash), first, ignored) &&
        parseAddress(board, text.substr(dash + 1), last, ignored)) {
      // A split with two good addresses settles the matter even when they are the wrong way round:
      // "$8F-$80" is refused here and no later dash is tried.
      if (last < first) {
        why = "the range ends before it starts: " + std::string(text);
        return false;
      }
      return true;
    }
  }
  // No dash gave two addresses, so the text must be a single one. This overwrites whatever a
  // failed split left in `first`, and the range becomes one cell.
  if (!parseAddress(board, text, first, why)) return false;
  last = first;
  return true;
}

// A hex value up to `max`.
bool parseValue(std::string_view text, unsigned max, unsigned& out) {
  // The prefix has to go first because from_chars in base 16 does not accept "0x" or "$". One
  // prefix at most is removed, so "$0x1F" fails at the "x".
  if (text.starts_with("$")) {
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
  }
  unsigned v = 0;
  // Requiring `end` at the end of the text refuses trailing characters, as in "1G", and `ec`
  // catches a number too large for unsigned. A bare "$" is empty by now and is refused too. `out`
  // is written only on success.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v > max)
    return false;
  out = v;
  return true;
}

// A decimal count from 1 to `max`. from_chars reads "-3" as a number, which the lower bound then
// refuses, while "+3", "3x" and anything too large for an int fail in the conversion checks. `out`
// stays untouched on failure, so a caller's default survives.
bool parseCount(std::string_view text, int max, int& out) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < 1 || v > max)
    return false;
  out = v;
  return true;
}

// Four digits at least, so $80 is written "$0080". The buffer has room for the sign, the
// terminator and up to six digits, more than a 16-bit address needs.
std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "$%04X", v);
  return buf;
}

// The false marks the command as refused and the text says why. Handlers return it before they
// change the board, or when the board itself declines.
ControlReply refuse(std::string why) { return {false, std::move(why)}; }

std::string regsLine(Board& board, double now) {
  const Board::CpuState s = board.cpuState(now);
  std::string line = registerText(s.regs) + " " + std::string(runWord(s.run)) +
                     " cycles=" + std::to_string(s.cycles);
  // In the bootstrap ROM the PC is not in the user's program, so a label from the loaded symbols
  // would mislead and is left out.
  if (s.run != Board::CpuRun::kBootstrap) line += board.debugger().whereSuffix(s.regs.pc);
  return line + "\n";
}

// The label part of a place: "hello+16" of "hello+16 (demo.asm:33)".
std::string labelOf(Board& board, uint16_t address) {
  std::string where = board.debugger().symbols().where(address);
  const std::size_t paren = where.find(" (");
  if (paren != std::string::npos) where.resize(paren);
  // A place that begins with "$" is a bare address and not a name. It becomes an empty string,
  // which the callers take as nothing to show.
  return where.starts_with("$") ? "" : where;
}

// Rows of 16 laid out as in the memory dump: the address, the bytes with a
// dash after the eighth, the text column in plain ASCII for a shell ('.' for
// control codes and $7F up, where the dump's screen shows CP437 glyphs),
// and the label of the row's start when symbols are loaded.
std::string memDump(Board& board, uint16_t address, int length) {
  std::string out;
  for (int row = 0; row < length; row += kBytesPerRow) {
    char field[16];
    std::snprintf(field, sizeof field, "%04X  ", address + row);
    std::string line = field, text;
    for (int i = 0; i < kBytesPerRow; ++i) {
      // Cells beyond `length` are filled with three blanks, the width of "XX ", so the text column
      // of a short last row lines up with the rows above. A length of 20 from $0080 gives a full
      // row at $0080 and one at $0090 with 4 bytes and 12 blank cells.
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
    line += "  " + text;
    const std::string label = labelOf(board, static_cast<uint16_t>(address + row));
    // The text column holds one character for each byte shown, so the padding makes up what a
    // short row lacks plus two blanks. A row of 4 bytes gets 16 - 4 + 2 = 14 blanks before its
    // label, and a full row gets 2.
    if (!label.empty()) line += std::string(kBytesPerRow - text.size() + 2, ' ') + label;
    out += line + "\n";
  }
  return out;
}

// Puts the default trace next to the control socket, in the same folder. parent_path drops the
// socket's own file name.
std::string defaultTraceFile() {
  return std::filesystem::path(builtInControlSocketPath()).parent_path() / "eepgm-trace.txt";
}

using Args = std::span<const std::string>;

ControlReply reset(Board& board, Args, double now) {
  board.reset(now);
  return {true, ""};
}

// "switch other" moves the switch whichever way it stands and says where
// it went, in status's words: a client that flips it needs no look first,
// so the flip is one request that the board acts on even when its answer
// comes too late for the client.
ControlReply moveSwitch(Board& board, Args args, double) {
  if (args.size() != 1 || (args[0] != "user" && args[0] != "bootstrap" && args[0] != "other"))
    return refuse("switch takes user, bootstrap or other");
  // A reference into the board's configuration, so assigning to it moves the switch itself. The
  // chip is not touched here: the new position counts at the next reset.
  bool& bootstrap = board.config().bootstrap;
  if (args[0] != "other") {
    bootstrap = args[0] == "bootstrap";
    return {true, ""};
  }
  bootstrap = !bootstrap;
  return {true, bootstrap ? "switch=bootstrap\n" : "switch=user\n"};
}

ControlReply erase(Board& board, Args args, double) {
  if (args.size() != 1 || (args[0] != "on" && args[0] != "off"))
    return refuse("erase takes on or off");
  board.config().erase = args[0] == "on";
  return {true, ""};
}

ControlReply showStatus(Board& board, Args, double now) { return {true, status(board, now)}; }

ControlReply setPin(Board& board, Args args, double now) {
  // The handler works on a copy and hands the whole set to setPins, so the board can compare old
  // and new levels and a refused command changes nothing. Writing straight into config().pins
  // would hide the edge from it.
  Pins pins = board.config().pins;
  const std::string level = args.empty() ? "" : args.back();
  const bool high = level == "1";
  // Two words mean a named pin and a level, three mean port, bit and level. An unknown name in the
  // short form falls through to the checks below, where `index` and `bit` stay at -1 and the
  // command is refused.
  if (args.size() == 2 && (level == "0" || high)) {
    std::string name = args[0];
    // The cast to unsigned char is needed because tolower is undefined for a negative char, which
    // a non-ASCII byte can be.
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
  // Or-ing $20 folds a capital to its small letter, so "B" and "b" both give 1. Only A to D in
  // either case land in 0 to 3; any other character is refused by the range check.
  const int index = port.size() == 1 ? (port[0] | 0x20) - 'a' : -1;
  int bit = -1;
  if (args.size() == 3 && args[1].size() == 1 && args[1][0] >= '0' && args[1][0] <= '7')
    bit = args[1][0] - '0';
  if (index < 0 || index > 3 || bit < 0 || (level != "0" && !high))
    return refuse(
        "pin takes a port A to D, a bit 0 to 7 and a level 0 or 1, or TCAP1, TCAP2 or IRQ and a "
        "level");
  // One bit is set or cleared and the other seven keep their level. For "pin B 3 1" the mask is
  // $08 and only bit 3 of port[1] changes.
  const auto mask = static_cast<uint8_t>(1u << bit);
  pins.port[index] =
      static_cast<uint8_t>(high ? pins.port[index] | mask : pins.port[index] & ~mask);
  board.setPins(pins, now);
  return {true, ""};
}

// Puts one blank between the words, whatever stood between them in the command, so
// Condition::parse gets a single string such as "X == 3 && [$80] != 0".
std::string joined(Args args) {
  std::string out;
  for (const std::string& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

ControlReply setBreakpoint(Board& board, Args args, double) {
  if (args.empty()) return {true, board.debugger().breakpoints()};
  // Two words can never be right: either the "if" is missing or there is no condition after it.
  // From three words on, the second must be "if".
  if (args.size() == 2 || (args.size() > 2 && args[1] != "if"))
    return refuse("break takes an address and a condition after if");
  uint16_t address = 0;
  std::string why;
  if (!parseAddress(board, args[0], address, why, true)) return refuse(why);
  std::optional<Condition> condition;
  if (args.size() > 2) {
    // The condition is parsed before the debugger is touched, so a mistake in it leaves the
    // existing breakpoints as they were. Names in it are looked up in the symbols handed over
    // here.
    condition = Condition::parse(joined(args.subspan(2)), board.debugger().symbols(), why);
    if (!condition) return refuse(why);
  }
  board.debugger().setBreakpoint(address, true, std::move(condition));
  return {true, ""};
}

ControlReply deleteBreakpoint(Board& board, Args args, double) {
  uint16_t address = 0;
  std::string why;
  if (args.size() != 1) return refuse("delete takes one address");
  if (!parseAddress(board, args[0], address, why, true)) return refuse(why);
  // With false, setBreakpoint removes the breakpoint, and its result tells whether there was one
  // to remove.
  if (!board.debugger().setBreakpoint(address, false))
    return refuse("no breakpoint at " + hex4(address));
  return {true, ""};
}

ControlReply watch(Board& board, Args args, double) {
  if (args.empty()) return {true, board.debugger().watchList()};
  // An empty kind stands for a wrong number of words, so one test refuses both that and an unknown
  // kind, and args[0] is read only when there are two words.
  const std::string kind = args.size() == 2 ? args[1] : "";
  if (kind != "r" && kind != "w" && kind != "rw")
    return refuse("watch takes an address or a range ADDR-ADDR and r, w or rw");
  Debugger::Watch w{};
  std::string why;
  if (!parseRange(board, args[0], w.first, w.last, why)) return refuse(why);
  // "r" and "w" each contribute one bit, so "rw" sets both and one watch covers reads and writes.
  w.access = static_cast<uint8_t>((kind.find('r') != std::string::npos ? Debugger::kRead : 0) |
                                  (kind.find('w') != std::string::npos ? Debugger::kWrite : 0));
  board.debugger().setWatch(w);
  return {true, ""};
}

ControlReply unwatch(Board& board, Args args, double) {
  if (args.size() != 1) return refuse("unwatch takes one address");
  uint16_t address = 0;
  std::string why;
  if (!parseAddress(board, args[0], address, why)) return refuse(why);
  if (!board.debugger().removeWatch(address)) return refuse("no watch at " + hex4(address));
  return {true, ""};
}

ControlReply stop(Board& board, Args, double now) {
  std::string why;
  if (!board.stopCpu(now, why)) return refuse(why);
  // The registers are read at the same `now` as the stop, so the reply shows where the CPU came to
  // rest.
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
  // A negative result means the board refused and `why` says so. Otherwise the steps have been run
  // within this call, which is why the count has an upper limit.
  if (board.stepCpu(count, now, why) < 0) return refuse(why);
  std::string out = regsLine(board, now);
  // A breakpoint or a watch ended it early.
  const Debugger::Stop& s = board.debugger().lastStop();
  // lastStop is read after the steps. When all of them ran, its reason is kStep and no line is
  // added, so a "stop:" line in the reply means something else ended the run.
  if (s.why != Debugger::Stop::Why::kStep) out += "stop: " + s.text + "\n";
  return {true, out};
}

// The common end of next, finish and until, which differ only in where the run is to stop. The
// reply is empty because the CPU has only been set going; the stop is learned later from status or
// regs.
ControlReply go(Board& board, Board::Go where, double now) {
  std::string why;
  if (!board.goCpu(where, now, why)) return refuse(why);
  return {true, ""};
}

ControlReply next(Board& board, Args, double now) { return go(board, {Board::Go::kOver}, now); }
ControlReply finish(Board& board, Args, double now) { return go(board, {Board::Go::kOut}, now); }

ControlReply until(Board& board, Args args, double now) {
  if (args.size() != 1) return refuse("until takes one address");
  uint16_t address = 0;
  std::string why;
  if (!parseAddress(board, args[0], address, why, true)) return refuse(why);
  return go(board, {Board::Go::kUntil, address}, now);
}

ControlReply setRegister(Board& board, Args args, double now) {
  // A wrong number of words leaves the name empty, which matches no register. Everything below
  // relies on this, because args[1] exists only when there are two words.
  std::string name = args.size() == 2 ? args[0] : "";
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Starts from the registers as they are at `now`, since setRegisters takes the full set. Only
  // the named one is changed and the others go back with their present values.
  Cpu6805::Registers r = board.cpuState(now).regs;
  static constexpr std::pair<std::string_view, uint8_t> kFlags[] = {{"H", Cpu6805::kH},
                                                                    {"I", Cpu6805::kI},
                                                                    {"N", Cpu6805::kN},
                                                                    {"Z", Cpu6805::kZ},
                                                                    {"C", Cpu6805::kC}};
  const auto flag = std::ranges::find(kFlags, std::string_view(name),
                                      &std::pair<std::string_view, uint8_t>::first);
  // The limit goes with the name: a flag takes 0 or 1, PC an address within the chip's map, the
  // rest one byte. "C" is the carry flag and "CC" the whole register, told apart by the full name.
  const unsigned max = name == "PC"               ? chip::kAddressMask
                       : flag != std::end(kFlags) ? 1
                       : name == "SP"             ? 0xFF
                                                  : 0xFF;
  unsigned v = 0;
  const bool known = name == "A" || name == "X" || name == "SP" || name == "PC" || name == "CC" ||
                     flag != std::end(kFlags);
  // The order matters: `known` is tested first, so args[1] is not read when the command had the
  // wrong number of words.
  if (!known || !parseValue(args[1], max, v))
    return refuse("set takes A, X, SP, PC, CC or a flag (H I N Z C) and a hex value it holds");
  // $C0 to $FF are 64 values, one for each byte of the stack. parseValue has already capped the
  // top end at $FF, so only the lower bound is left to check.
  if (name == "SP" && v < 0xC0) return refuse("SP is $C0 to $FF (the stack's 64 bytes)");
  if (name == "A") r.a = static_cast<uint8_t>(v);
  if (name == "X") r.x = static_cast<uint8_t>(v);
  if (name == "SP") r.sp = static_cast<uint8_t>(v);
  if (name == "PC") r.pc = static_cast<uint16_t>(v);
  if (name == "CC") r.ccr = static_cast<uint8_t>(v);
  if (flag != std::end(kFlags))
    r.ccr = static_cast<uint8_t>(v ? r.ccr | flag->second : r.ccr & ~flag->second);
  std::string why;
  if (!board.setRegisters(r, now, why)) return refuse(why);
  return {true, regsLine(board, now)};
}

ControlReply poke(Board& board, Args args, double now) {
  if (args.size() < 2) return refuse("poke takes an address and the bytes to write there");
  uint16_t address = 0;
  std::string why;
  if (!parseAddress(board, args[0], address, why)) return refuse(why);
  std::vector<uint8_t> bytes;
  // All bytes are parsed before anything is stored, so "poke $80 12 XY" is refused without writing
  // the 12.
  for (const std::string& b : args.subspan(1)) {
    unsigned v = 0;
    if (!parseValue(b, 0xFF, v)) return refuse("not a byte: " + b + " (hex, $00 to $FF)");
    bytes.push_back(static_cast<uint8_t>(v));
  }
  if (!board.store(address, bytes, now, why)) return refuse(why);
  return {true, ""};
}

ControlReply regs(Board& board, Args, double now) { return {true, regsLine(board, now)}; }

ControlReply backtrace(Board& board, Args, double now) {
  const Board::CpuState s = board.cpuState(now);
  if (s.run == Board::CpuRun::kBootstrap)
    return refuse("the chip runs no program of its own (bootstrap ROM)");
  return {true, board.debugger().backtrace(s.regs.pc)};
}

ControlReply mem(Board& board, Args args, double now) {
  uint16_t address = 0;
  int count = kBytesPerRow;
  std::string why;
  if (args.empty() || args.size() > 2 ||
      (args.size() == 2 && !parseCount(args[1], static_cast<int>(chip::kAddressSpace), count)))
    return refuse("mem takes an address, $0000 to $1FFF, and a length");
  if (!parseAddress(board, args[0], address, why)) return refuse(why);
  // The end may touch the limit but not pass it: $1FF0 with 16 bytes ends at $1FFF and is shown,
  // with 17 it is refused. The sum is done in int, so it cannot wrap round.
  if (address + count > static_cast<int>(chip::kAddressSpace)) return refuse("mem goes past $1FFF");
  board.cpuState(now);  // the board brought up to now
  return {true, memDump(board, address, count)};
}

// The address a branch, jump or call goes to, or -1.
int targetOf(const Instruction& in) {
  const OpcodeInfo& info = kOpcodes[in.bytes[0]];
  const std::string_view name = info.mnemonic;
  switch (info.mode) {
    case AddressMode::kRelative:
      // The offset is signed and counts from the next instruction, two bytes on. At $0100 an
      // offset byte of $FE is -2 and gives $0100, a branch to itself. The mask keeps the result
      // inside the chip's map.
      return (in.address + 2 + static_cast<int8_t>(in.bytes[1])) & chip::kAddressMask;
    case AddressMode::kBitBranch:
      // These instructions are three bytes long, with the tested cell's address in the second byte
      // and the offset in the third. That is why both the base and the index differ from the plain
      // branch.
      return (in.address + 3 + static_cast<int8_t>(in.bytes[2])) & chip::kAddressMask;
    case AddressMode::kDirect:
      // Other instructions of this mode have a data address in the same byte, so only JMP and JSR
      // count as going somewhere. The extended mode below makes the same distinction.
      return name == "JMP" || name == "JSR" ? in.bytes[1] : -1;
    case AddressMode::kExtended:
      return name == "JMP" || name == "JSR"
                 ? ((in.bytes[1] << 8 | in.bytes[2]) & chip::kAddressMask)
                 : -1;
    // An indexed jump depends on X when it runs, so its bytes alone give no target.
    default:
      return -1;
  }
}

ControlReply dis(Board& board, Args args, double now) {
  uint16_t address = 0;
  int count = 10;
  std::string why;
  if (args.empty() || args.size() > 2 || (args.size() == 2 && !parseCount(args[1], kMaxDis, count)))
    return refuse("dis takes an address, $0000 to $1FFF, and a count to " +
                  std::to_string(kMaxDis));
  if (!parseAddress(board, args[0], address, why)) return refuse(why);
  // Called for its effect and not its result: the board is brought up to `now`, so the bytes
  // disassembled are the current ones.
  board.cpuState(now);
  const Symbols& symbols = board.debugger().symbols();
  std::string out;
  for (int i = 0; i < count; ++i) {
    const std::string label = symbols.labelAt(address);
    if (!label.empty()) out += label + ":\n";
    const Instruction in = disassemble(address, [&](uint16_t a) { return board.peek(a); });
    std::string line = in.line();
    const int target = targetOf(in);
    if (target >= 0) {
      const std::string name = labelOf(board, static_cast<uint16_t>(target));
      if (!name.empty()) line += "  ; " + name;
    }
    out += line + "\n";
    // Steps by the length of the instruction just decoded and wraps at the end of the map, so a
    // listing that reaches $1FFF goes on at $0000. `count` alone ends the loop.
    address = static_cast<uint16_t>((address + in.length) & chip::kAddressMask);
  }
  return {true, out};
}

// The I/O registers' bits, from bit 7 down ("" for a bit with no name).
struct IoBits {
  // The key that ioRegisters searches by. A register without an entry here is still listed, just
  // without named bits.
  uint16_t address;
  std::array<std::string_view, 8> bits;
};
constexpr IoBits kIoBits[] = {
    {0x07, {"", "", "", "", "ECLK", "E1ERA", "E1LAT", "E1PGM"}},
    {0x0C, {"POR", "INTP", "INTN", "INTE", "SFA", "SFB", "SM", "WDOG"}},
    {0x0D, {"SCP1", "SCP0", "SCT2", "SCT1", "SCT0", "SCR2", "SCR1", "SCR0"}},
    {0x0E, {"R8", "T8", "", "M", "WAKE", "", "", ""}},
    {0x0F, {"TIE", "TCIE", "RIE", "ILIE", "TE", "RE", "RWU", "SBK"}},
    {0x10, {"TDRE", "TC", "RDRF", "IDLE", "OR", "NF", "FE", ""}},
    {0x12, {"ICIE", "OCIE", "TOIE", "FOLV2", "FOLV1", "OLV2", "IEDG1", "OLV1"}},
    {0x13, {"ICF1", "OCF1", "TOF", "ICF2", "OCF2", "", "", ""}},
    {0x0100, {"", "", "", "", "", "", "EE1P", "SEC"}},
};

ControlReply io(Board& board, Args, double now) {
  std::string out;
  char buf[64];
  for (const IoRegister& r : ioRegisters(board, now)) {
    // The precision in "%.*s" is required because a string_view need not end in a zero byte.
    // Two-byte registers get four hex digits and the others two.
    std::snprintf(buf, sizeof buf, r.bytes == 2 ? "$%04X %-6.*s %04X" : "$%04X %-6.*s %02X",
                  r.address, static_cast<int>(r.name.size()), r.name.data(), r.value);
    out += buf;
    // A port's or a direction register's bits as digits, from bit 7 down.
    if (r.address <= 0x06) {
      out += "  ";
      // Tests from bit 7 down, so the digits read as the value is written: $A5 gives 10100101.
      for (int bit = 7; bit >= 0; --bit) out += (r.value >> bit & 1) ? '1' : '0';
    }
    for (const IoRegister::Bit& b : r.bits)
      out += " " + std::string(b.name) + "=" + (b.set ? "1" : "0");
    out += "\n";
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
  if (args.size() == 2 && args[0] == "range") {
    // These defaults span the whole map. "range off" skips the parser and so sets exactly that
    // range, which traces every instruction again.
    uint16_t first = 0, last = chip::kAddressMask;
    std::string why;
    if (args[1] != "off" && !parseRange(board, args[1], first, last, why)) return refuse(why);
    board.debugger().setTraceRange(first, last);
    return {true, ""};
  }
  if ((args.size() == 1 || args.size() == 2) && args[0] == "on") {
    const std::string path = args.size() == 2 ? args[1] : defaultTraceFile();
    // A relative path would depend on this process's working folder, which need not be the folder
    // of the client that sent the command.
    if (!path.starts_with("/")) return refuse("trace takes an absolute path: " + path);
    std::string why;
    if (!board.debugger().traceOn(path, why)) return refuse(why);
    return {true, "tracing into " + path + "\n"};
  }
  return refuse("trace takes on [FILE], off, or range RANGE or range off");
}

ControlReply symbols(Board& board, Args args, double) {
  if (args.size() != 1) return refuse("symbols takes the program's .s19, .sym or .cdb");
  if (!args[0].starts_with("/")) return refuse("symbols takes an absolute path: " + args[0]);
  Symbols& s = board.debugger().symbols();
  // An empty string from load means success; any other text is the reason and becomes the refusal.
  const std::string why = s.load(args[0]);
  if (!why.empty()) return refuse(why);
  return {true, s.summary() + "\n"};
}

ControlReply help(Board&, Args, double) { return {true, boardCommandHelp()}; }

// The dispatch and the help.  A command with an empty usage is refused any
// argument before it runs.
constexpr std::array kCommands = {
    BoardCommand{"reset", "", "press the Reset switch", reset},
    BoardCommand{"switch", "user|bootstrap", "move the User/Bootstrap switch (acts at next reset)",
                 moveSwitch},
    BoardCommand{"switch", "other",
                 "move it to its other position; answers where it is now, as switch=user or "
                 "switch=bootstrap",
                 moveSwitch},
    BoardCommand{"erase", "on|off", "move the Erase switch", erase},
    BoardCommand{"status", "",
                 "the switches, what the chip is doing (running, waiting, halted, stopped or "
                 "bootstrap) and why it stopped",
                 showStatus},
    BoardCommand{"pin", "PORT BIT 0|1", "the level on an input pin (PORT A to D, BIT 0 to 7)",
                 setPin},
    BoardCommand{"pin", "NAME 0|1",
                 "the level on TCAP1, TCAP2 or IRQ, at once: an edge captures or latches an "
                 "interrupt as the chip is set up to",
                 setPin},
    BoardCommand{"symbols", "FILE",
                 "load the labels and lines of a program (its .s19, .sym or .cdb, an absolute "
                 "path) for addresses and for where the CPU is",
                 symbols},
    BoardCommand{"break", "[ADDR if COND]",
                 "stop before the instruction at ADDR, when COND holds (if COND may be left "
                 "out; alone: list them)",
                 setBreakpoint},
    BoardCommand{"delete", "ADDR", "remove the breakpoint at ADDR", deleteBreakpoint},
    BoardCommand{"watch", "[RANGE r|w|rw]",
                 "stop after an instruction that reads (r) or writes (w) a cell of RANGE "
                 "(alone: list them)",
                 watch},
    BoardCommand{"unwatch", "ADDR", "remove the watch that starts at or covers ADDR", unwatch},
    BoardCommand{"stop", "", "stop the CPU (its timer stands still)", stop},
    BoardCommand{"continue", "", "let a stopped CPU go on", resume},
    BoardCommand{"step", "[N]", "run N instructions (1), then stop; prints regs", step},
    BoardCommand{"next", "", "step, running a JSR, BSR or SWI's routine whole", next},
    BoardCommand{"finish", "", "run until the routine the CPU is in returns", finish},
    BoardCommand{"until", "ADDR", "run until the CPU reaches ADDR", until},
    BoardCommand{"set", "REG VALUE",
                 "set A, X, SP, PC, CC or a flag (H I N Z C) of a stopped CPU; prints regs",
                 setRegister},
    BoardCommand{"poke", "ADDR BYTE...",
                 "write bytes as the CPU's store would (an I/O register with its side effect; "
                 "an EEPROM cell programmed and kept in the EEPROM file)",
                 poke},
    BoardCommand{"regs", "",
                 "the registers and what the CPU is doing, as PC=0080 A=01 X=00 SP=00FF CC=E0 "
                 "H=0 I=0 N=0 Z=0 C=0 stopped cycles=1234, then where it is (with symbols)",
                 regs},
    BoardCommand{"backtrace", "", "where the CPU is and the calls and interrupts open on its stack",
                 backtrace},
    BoardCommand{"mem", "ADDR [LEN]",
                 "LEN bytes from ADDR (16), 16 a row laid out as in the memory dump, the text "
                 "column plain ASCII ('.' for control codes and $7F up)",
                 mem},
    BoardCommand{"dis", "ADDR [N]", "N instructions disassembled from ADDR (10)", dis},
    BoardCommand{"io", "", "the I/O registers and the option byte, their bits by name", io},
    BoardCommand{"trace", "on [FILE] | off",
                 "every instruction run, with its cycles and the registers after it, into FILE "
                 "(an absolute path; up to 16 MB); a loop that runs round unchanged is one line",
                 trace},
    BoardCommand{"trace", "range RANGE|off",
                 "trace only the instructions in a range (off: all of them)", trace},
    BoardCommand{"help", "", "these commands", help},
};

// The dispatch runs the first row of a name, so the rows of a command with
// two forms come together, run the same, and take arguments.
constexpr bool rowsOfANameAgree() {
  // Compares each row with every later row of the same name. The row just before a match must also
  // bear that name, which keeps the rows together, and both need a usage: if the first "switch"
  // row had none, runBoardCommand would refuse "switch other" before the handler saw it. A name
  // with a blank or tab is ruled out because words() would split it and it could never be found.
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
// Checked while compiling, so a row that breaks these rules stops the build instead of being
// unreachable at run time.
static_assert(rowsOfANameAgree());

}  // namespace

// The left column of the help, as in "erase on|off". A command without a usage gets no trailing
// blank.
std::string BoardCommand::syntax() const {
  std::string out(name);
  if (!usage.empty()) out += " " + std::string(usage);
  return out;
}

ControlReply runBoardCommand(Board& board, std::string_view command, double now) {
  const std::vector<std::string> w = words(command);
  if (w.empty()) return refuse("no command (help lists them)");
  const std::string& name = w[0];
  // Names must match exactly, capitals included, and the first matching row wins. With two forms
  // of a command this is the row of the first form, whose handler serves both.
  const auto found = std::ranges::find(kCommands, std::string_view(name), &BoardCommand::name);
  if (found == kCommands.end()) return refuse("unknown command \"" + name + "\" (help lists them)");
  // A view into `w`, with the command's name left out. It is valid only until this function
  // returns, so a handler must copy any word it wants to keep.
  const Args args = Args(w).subspan(1);
  // The table settles only the case of no arguments at all. A command with a usage checks its own
  // count, since some, such as break and watch, may also stand alone.
  if (found->usage.empty() && !args.empty()) return refuse(name + " takes no arguments");
  return found->run(board, args, now);
}

std::span<const BoardCommand> boardCommands() { return kCommands; }

std::vector<IoRegister> ioRegisters(Board& board, double now) {
  board.cpuState(now);  // the board brought up to now
  std::vector<IoRegister> out;
  const auto add = [&](uint16_t address, std::string_view name, int bytes) {
    IoRegister r{address, name, board.peek(address), bytes, {}};
    // The high byte is at the lower address, so $12 followed by $34 becomes $1234.
    if (bytes == 2) r.value = r.value << 8 | board.peek(static_cast<uint16_t>(address + 1));
    // The names are stored from bit 7 down, so bit n is at index 7 - n, and unnamed bits are
    // skipped. For $0F holding $0C, bits 3 and 2 are set, which are TE and RE.
    const auto named = std::ranges::find(kIoBits, address, &IoBits::address);
    if (named != std::end(kIoBits))
      for (int bit = 7; bit >= 0; --bit)
        if (!named->bits[7 - bit].empty())
          r.bits.push_back({named->bits[7 - bit], (r.value >> bit & 1) != 0});
    out.push_back(std::move(r));
  };
  for (uint16_t a = 0; a <= 0x13; ++a) add(a, chip::registerName(a), 1);
  // The timer's 16-bit registers as one value each: "ICR1" of ICR1H.
  for (uint16_t a = 0x14; a <= 0x1E; a += 2) {
    // Takes the high half's name and drops its last letter, so the pair is listed once. The loop
    // goes up by two from $14 to $1E, which gives six pairs.
    std::string_view name = chip::registerName(a);
    name.remove_suffix(1);
    add(a, name, 2);
  }
  add(0x0100, "OPTION", 1);
  return out;
}

std::string boardCommandHelp(std::string_view indent) {
  // "reset                  press the Reset switch"
  constexpr std::size_t kMeaningColumn = 23;
  constexpr std::size_t kWidth = 79;
  std::string out;
  // The meaning column moves with the indent while the width stays the same: with an indent of two
  // the meanings are placed at 25, still against a width of 79. Rows come in table order, so the
  // order of kCommands is the order of the help.
  for (const BoardCommand& c : kCommands)
    out += twoColumns(std::string(indent) + c.syntax(), c.help, indent.size() + kMeaningColumn,
                      kWidth);
  for (std::string_view note : kNotes) out += std::string(indent) + std::string(note) + "\n";
  return out;
}

}  // namespace eepgm::board
