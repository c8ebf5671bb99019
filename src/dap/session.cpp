/*
 * Carries out a debugger's requests on one target, a simulated board made by launch or a board
 * reached by attach, and turns what that target does into events. handle() checks a message, finds
 * its command in the table, runs the method and answers, then sends the events that must follow
 * the answer. Stops, the chip's text and a lost board are found by poll(), which has to be called
 * between messages, at the times nextEvent() gives. Source and instruction breakpoints are kept
 * apart and merged before they go to the target. A request that cannot be done throws, and
 * handle() makes the error response from it.
 */
#include "dap/session.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include "board/board.h"
#include "board/debugger.h"
#include "board/disassembler.h"
#include "board/options.h"
#include "board/symbols.h"
#include "boot/eeprom_burn.h"
#include "boot/ram_load.h"
#include "boot/srecord.h"
#include "chip/memory_map.h"
#include "dap/attached_board.h"
#include "dap/own_board.h"
#include "host/clock_posix.h"
#include "host/file_system_posix.h"
#include "link/bootstrap.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/host_text.h"

namespace eepgm::dap {

namespace {

namespace fs = std::filesystem;
using board::Board;

/// A request that cannot be done: its error response says `what`.
struct Refused {
  std::string what;
};

// How long the chip's bytes are held to go out together, and the most held.
constexpr double kChipTextHold = 0.02;
// Reaching either limit sends the text. The size is checked after a whole batch has been added, so
// one event can carry more than this.
constexpr std::size_t kChipTextMost = 4096;
// The longest the board may take, in its own time, to reach a loaded
// program's first instruction.
constexpr double kStartLimit = 1.0;

// `digits` is the least width, not a cut: $7D in four digits is "007D", while $1234 in two is
// still "1234".
std::string hex(unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}
std::string dollar(unsigned v, int digits) { return "$" + hex(v, digits); }
// The form in which addresses go to the editor as references. It comes back in later requests and
// is then resolved as an expression, so it has to stay something the symbols' resolver reads.
std::string reference(uint16_t address) { return "0x" + hex(address, 4); }

/// One entry of a variables answer: `children` names the entries under it
/// (0 for none), `memory` the cell it stands for.
Json variable(const std::string& name, std::string value, long children,
              std::optional<uint16_t> memory) {
  // The memory reference is left out, not sent empty, when the entry stands for no cell.
  Json v;
  v.set("name", name);
  v.set("value", std::move(value));
  v.set("variablesReference", children);
  if (memory) v.set("memoryReference", reference(*memory));
  return v;
}

std::string base64(const std::string& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes make 24 bits, cut into four digits of 6. A missing byte counts as zero and its
    // digit becomes "=": the single byte $41 gives $410000, so digits 16 and 16, "QQ==".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

/// The bytes of base64 `text`, or nothing when it is not base64.
std::optional<std::string> unbase64(const std::string& text) {
  // Digits are gathered 6 bits at a time and a byte is taken off as soon as 8 are there. "QQ=="
  // gives 12 bits, of which the upper 8 are $41; the 4 left over are dropped. Spaces and line
  // breaks are refused like other foreign characters, and the padding may be absent.
  std::string out;
  unsigned v = 0;
  int bits = 0;
  std::size_t pad = 0;
  for (char c : text) {
    int d;
    if (c >= 'A' && c <= 'Z')
      d = c - 'A';
    else if (c >= 'a' && c <= 'z')
      d = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      d = c - '0' + 52;
    else if (c == '+')
      d = 62;
    else if (c == '/')
      d = 63;
    else if (c == '=') {
      ++pad;
      continue;
    } else
      return std::nullopt;
    // Padding can stand only at the end: a digit after a "=" makes the text no base64.
    if (pad > 0) return std::nullopt;
    // At most 6 bits are waiting when a digit comes, so 12 are in use at once; the mask drops
    // bytes already given out.
    v = (v << 6 | static_cast<unsigned>(d)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(v >> bits & 0xFF);
    }
  }
  if (pad > 2) return std::nullopt;
  return out;
}

/// The chip's bytes as text: each byte is the character of its code
/// (ISO 8859-1), as a terminal that takes bytes for characters shows them.
std::string latin1(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // The text goes into JSON, which is UTF-8, so a code from $80 up takes two bytes: $E9
      // becomes $C3 $A9. Sent as it stands, it would make the message malformed.
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// ---- the arguments ----------------------------------------------------------

const Json* member(const Json& args, const char* name) {
  // A request without arguments has null here, which counts as an object with no members, so the
  // optional ones take their defaults.
  return args.isObject() ? args.find(name) : nullptr;
}

// Absent and null are the same: nothing was given. A value of the wrong type is refused and not
// taken as absent, so a mistake in a launch configuration is told to the user.
std::optional<std::string> optString(const Json& args, const char* command, const char* name) {
  const Json* v = member(args, name);
  if (v == nullptr || v->isNull()) return std::nullopt;
  if (!v->isString()) throw Refused{std::string(command) + ": " + name + " must be a string"};
  return v->asString();
}

std::string needString(const Json& args, const char* command, const char* name) {
  auto s = optString(args, command, name);
  if (!s) throw Refused{std::string(command) + ": " + name + " is missing"};
  return *s;
}

bool optBool(const Json& args, const char* command, const char* name, bool otherwise) {
  const Json* v = member(args, name);
  if (v == nullptr || v->isNull()) return otherwise;
  if (!v->isBool()) throw Refused{std::string(command) + ": " + name + " must be true or false"};
  return v->asBool();
}

// A fraction such as 3.5 is refused, and so is a magnitude above 1e9, while 1e9 itself passes. The
// bound keeps the sum of an address and an offset within a long.
std::optional<long> optInteger(const Json& args, const char* command, const char* name) {
  const Json* v = member(args, name);
  if (v == nullptr || v->isNull()) return std::nullopt;
  if (!v->isNumber() || v->asNumber() != static_cast<double>(static_cast<long>(v->asNumber())) ||
      std::abs(v->asNumber()) > 1e9)
    throw Refused{std::string(command) + ": " + name + " must be a whole number"};
  return static_cast<long>(v->asNumber());
}

long needInteger(const Json& args, const char* command, const char* name) {
  auto n = optInteger(args, command, name);
  if (!n) throw Refused{std::string(command) + ": " + name + " is missing"};
  return *n;
}

// The pointer leads into `args` itself and holds only as long as that does; null means no array
// was given, which differs from an empty one.
const Json::Array* optArray(const Json& args, const char* command, const char* name) {
  const Json* v = member(args, name);
  if (v == nullptr || v->isNull()) return nullptr;
  if (!v->isArray()) throw Refused{std::string(command) + ": " + name + " must be an array"};
  return &v->asArray();
}

// ---- the program -----------------------------------------------------------

/// The reason a file of records cannot be used, or "".
std::string recordsProblem(const RecordFile& f) {
  // The first trouble found is the one told. A file that was read without complaint but has no
  // records is a trouble too, since there would be nothing to load.
  if (f.refused) return f.refused->message();
  if (f.checksum) return f.checksum->message();
  if (f.records.empty()) return "it holds no S1 records";
  return "";
}

// Reads through the DOS-style file layer, rooted at "/" and standing in the current folder. Its
// DosError is turned into a Refused that names the path, with the error's reason when it has one
// and its plain text otherwise.
RecordFile readProgram(const std::string& path, RecordReader reader) {
  PosixFileSystem file_system;
  Files files(file_system, "/", fs::current_path().string());
  try {
    Files::Handle h = files.openRead(dosFromHost(path));
    RecordFile f = readRecords(files, h, reader);
    files.close(h);
    return f;
  } catch (const DosError& e) {
    throw Refused{"launch: cannot read " + path + ": " +
                  (e.reason().empty() ? std::string(e.what()) : e.reason())};
  }
}

}  // namespace

// ---- the messages ------------------------------------------------------------------

const Session::Command Session::kCommands[] = {
    {"initialize", &Session::initialize, false},
    {"launch", &Session::launch, false},
    {"attach", &Session::attach, false},
    {"configurationDone", &Session::configurationDone, true},
    {"setBreakpoints", &Session::setBreakpoints, true},
    {"setInstructionBreakpoints", &Session::setInstructionBreakpoints, true},
    {"setExceptionBreakpoints", &Session::setExceptionBreakpoints, false},
    {"threads", &Session::threads, false},
    {"stackTrace", &Session::stackTrace, true},
    {"scopes", &Session::scopes, true},
    {"variables", &Session::variables, true},
    {"continue", &Session::continueRequest, true},
    {"next", &Session::next, true},
    {"stepIn", &Session::stepIn, true},
    {"stepOut", &Session::stepOut, true},
    {"dataBreakpointInfo", &Session::dataBreakpointInfo, true},
    {"setDataBreakpoints", &Session::setDataBreakpoints, true},
    {"setVariable", &Session::setVariable, true},
    {"pause", &Session::pause, true},
    {"readMemory", &Session::readMemory, true},
    {"writeMemory", &Session::writeMemory, true},
    {"disassemble", &Session::disassemble, true},
    {"evaluate", &Session::evaluate, true},
    {"terminate", &Session::terminate, false},
    {"disconnect", &Session::disconnect, false},
};

Session::Session(Send send) : send_(std::move(send)) {}
// Lets go of the target even when the caller did not end the session. A second end() finds no
// target and does nothing more.
Session::~Session() { end(); }

// A target brings its own clock, and a launched board's clock runs ahead of the host's once load
// or burn waits have been jumped over. Times from nextEvent() must therefore be compared with this
// one and not with the host's clock.
double Session::now() const { return target_ ? target_->now() : monotonicNow(); }

// Responses and events draw their numbers from the same counter. `body` counts only for a success
// and is left out when null; a failure makes its own body from `message`.
void Session::respond(const Json& request, bool ok, const std::string& message, Json body) {
  Json r;
  r.set("seq", ++seq_);
  r.set("type", "response");
  const Json* seq = request.find("seq");
  // A message too broken to carry a number or a command is still answered, with 0 and "" in their
  // places.
  r.set("request_seq", seq != nullptr && seq->isNumber() ? *seq : Json(0));
  const Json* command = request.find("command");
  r.set("command", command != nullptr && command->isString() ? *command : Json(""));
  r.set("success", ok);
  if (!ok) {
    r.set("message", message);
    Json error;
    error.set("id", 1);
    error.set("format", message);
    // Only a launch that fails is worth a notice of its own; the others
    // show where they were asked (a hover, the console, a view).
    error.set("showUser",
              command != nullptr && command->isString() && command->asString() == "launch");
    Json b;
    b.set("error", std::move(error));
    r.set("body", std::move(b));
  } else if (!body.isNull()) {
    r.set("body", std::move(body));
  }
  send_(r);
}

void Session::event(const std::string& name, Json body) {
  Json e;
  e.set("seq", ++seq_);
  e.set("type", "event");
  e.set("event", name);
  if (!body.isNull()) e.set("body", std::move(body));
  send_(e);
}

void Session::output(const std::string& category, const std::string& text) {
  Json b;
  b.set("category", category);
  b.set("output", text);
  event("output", std::move(b));
}

// Does nothing when no text is held, so callers need not ask first. Once the text is cleared, the
// next byte from the chip starts a new hold.
void Session::flushChipText() {
  if (chip_text_.empty()) return;
  output("stdout", latin1(chip_text_));
  chip_text_.clear();
}

void Session::stopped(const std::string& reason, const std::string& description) {
  // What the chip sent before it stopped is shown before the stop.
  flushChipText();
  Json b;
  b.set("reason", reason);
  // The same number that threads() gives the one thread.
  b.set("threadId", 1);
  b.set("allThreadsStopped", true);
  if (!description.empty()) b.set("description", description);
  event("stopped", std::move(b));
}

// There is no request to answer, so an empty one stands in for it and the response goes out with
// request_seq 0 and no command.
void Session::badFrame(const std::string& why) { respond(Json(Json::Object{}), false, why, {}); }

void Session::handle(const std::string& body) {
  ParseResult parsed = parseJson(body);
  if (!parsed.value) {
    respond(Json(Json::Object{}), false, "the message is no JSON: " + parsed.error, {});
    return;
  }
  const Json& m = *parsed.value;
  if (!m.isObject()) {
    respond(Json(Json::Object{}), false, "the message is no JSON object", {});
    return;
  }
  const Json* type = m.find("type");
  const Json* command = m.find("command");
  const Json* seq = m.find("seq");
  // Looked at before the type and the command, because an answer can be matched to its request by
  // this number alone.
  if (seq == nullptr || !seq->isNumber()) {
    respond(m, false, "the message has no number seq", {});
    return;
  }
  if (type == nullptr || !type->isString() || type->asString() != "request") {
    respond(m, false, "the message is no request (its type must be \"request\")", {});
    return;
  }
  if (command == nullptr || !command->isString()) {
    respond(m, false, "the request names no command", {});
    return;
  }
  const Json* found = m.find("arguments");
  // Missing arguments become null, which the methods read as "nothing given"; another value that
  // is no object is refused here, so they need not check for it.
  const Json args = found != nullptr ? *found : Json();
  if (!args.isNull() && !args.isObject()) {
    respond(m, false, command->asString() + ": arguments must be an object", {});
    return;
  }
  const std::string& name = command->asString();
  for (const Command& c : kCommands) {
    if (name != c.name) continue;
    // Tested once the name has been found in the table: an unknown command is called unknown even
    // before initialize.
    if (!initialized_ && name != "initialize") {
      respond(m, false, name + ": the session is not initialized yet", {});
      return;
    }
    if (c.needs_target && !target_) {
      respond(m, false, name + ": no program is launched", {});
      return;
    }
    // The three kinds of failure differ in their texts. A Refused names its command already, while
    // a target's refusal and other exceptions get the name put before them. In each case the
    // handler returns, so a failed request brings none of the events below.
    try {
      Json result = (this->*c.run)(args);
      respond(m, true, "", std::move(result));
    } catch (const Refused& r) {
      respond(m, false, r.what, {});
      return;
    } catch (const TargetRefused& r) {
      respond(m, false, name + ": " + r.why, {});
      return;
    } catch (const std::exception& e) {
      respond(m, false, name + ": " + e.what(), {});
      return;
    }
    // What comes after the response: the events it brings (a stop the
    // request brings is told by poll()).
    if (name == "launch" || name == "attach") {
      // The editor sends its breakpoints once it is told, which is after
      // the launch: they are set on the launched program's lines.
      event("initialized");
    } else if (name == "configurationDone") {
      // Done here and not in the request's method, so that a stop at the entry is told after the
      // response and not before it.
      configured();
    } else if (name == "terminate") {
      event("terminated");
    }
    return;
  }
  respond(m, false, "unknown command: " + name, {});
}

// ---- the requests ------------------------------------------------------------------

Json Session::initialize(const Json& args) {
  lines_from_1_ = optBool(args, "initialize", "linesStartAt1", true);
  columns_from_1_ = optBool(args, "initialize", "columnsStartAt1", true);
  // The value is not used; reading it refuses an adapterID that is no string. Like the two above,
  // it throws before the session counts as initialized.
  optString(args, "initialize", "adapterID");
  initialized_ = true;
  Json caps;
  caps.set("supportsConfigurationDoneRequest", true);
  caps.set("supportsReadMemoryRequest", true);
  caps.set("supportsWriteMemoryRequest", true);
  caps.set("supportsDisassembleRequest", true);
  caps.set("supportsInstructionBreakpoints", true);
  caps.set("supportsTerminateRequest", true);
  caps.set("supportsDataBreakpoints", true);
  caps.set("supportsConditionalBreakpoints", true);
  caps.set("supportsSetVariable", true);
  return caps;
}

Json Session::launch(const Json& args) {
  // A session has one target for its whole life: neither launch nor attach replaces one that is
  // there.
  if (target_) throw Refused{"launch: a program is launched already"};
  const std::string program = needString(args, "launch", "program");
  stop_on_entry_ = optBool(args, "launch", "stopOnEntry", false);
  const char* env = std::getenv("EEPGM_BOARD");
  // The launch's own words come first, then the environment's, then none. An empty string given in
  // the launch counts as given and so hides the environment's.
  const std::string words = optString(args, "launch", "board").value_or(env != nullptr ? env : "");
  const std::optional<std::string> eeprom = optString(args, "launch", "eeprom");

  board::Config config;
  config.line_timing = true;
  config.keep_wire = false;
  std::string error;
  if (!board::applyOptions(config, words, error)) throw Refused{"launch: board: " + error};

  // Which way the program goes onto the chip: an image in RAM alone as
  // the RAM load puts it there, anything else by a burn.
  RecordFile image = readProgram(program, RecordReader::kEeprom);
  if (std::string why = recordsProblem(image); !why.empty())
    throw Refused{"launch: " + program + ": " + why};
  // Looks at each byte of each record, not just the first address: a single byte outside RAM sends
  // the whole image by the burn.
  const bool in_ram =
      std::all_of(image.records.begin(), image.records.end(), [](const S1Record& r) {
        for (unsigned a = r.address; a < r.address + r.size; ++a)
          if (chip::areaOf(static_cast<uint16_t>(a)) != chip::Area::kRam) return false;
        return true;
      });
  if (in_ram) {
    // The RAM load puts the bytes one after the other from $007D, whatever
    // the records say: only an image written so runs as its symbols say.
    unsigned expect = chip::kRamLoadStart;
    for (const S1Record& r : image.records) {
      // Follows where the load will really put each record. One of 16 bytes for $007D makes $008D
      // the next address expected, so a gap, an overlap or records out of order are refused here.
      if (r.address != expect)
        throw Refused{"launch: " + program + " is no program run from $007D: the RAM load puts " +
                      "its bytes at $007D on, but its record on line " + std::to_string(r.line) +
                      " is for " + dollar(r.address, 4) + " (at " + dollar(expect, 4) +
                      " once loaded), so its symbols would name the wrong bytes"};
      expect += r.size;
    }
    // `expect` has advanced by the size of each record, so its distance from the start is the
    // number of bytes to load.
    if (expect - chip::kRamLoadStart > static_cast<unsigned>(kRamLoadLimit))
      throw Refused{"launch: " + program + " holds " +
                    std::to_string(expect - chip::kRamLoadStart) + " bytes, more than the " +
                    std::to_string(kRamLoadLimit) + " a RAM load takes"};
    // The addresses above came from the EEPROM reader; the load is given what the RAM reader makes
    // of the same file. Because that is a separate reading, its problems are checked again.
    image = readProgram(program, RecordReader::kRam);
    if (std::string why = recordsProblem(image); !why.empty())
      throw Refused{"launch: " + program + ": " + why};
  }

  std::string temp_dir;
  // An `eeprom` given in the launch wins over a file named in the board's words, and a temporary
  // file is made only when neither names one.
  if (!eeprom && !config.eeprom_file.empty()) {
    // The board's words named one (eeprom=FILE).
  } else if (eeprom) {
    config.eeprom_file = fs::absolute(*eeprom).string();
  } else {
    // A file of the session's own, so that no other board holds it.
    std::error_code ec;
    // mkdtemp() writes the name it chose over the X's, so the string has to be writable and
    // afterwards holds the folder's path.
    std::string pattern = (fs::temp_directory_path(ec) / "eepgm-dap-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw Refused{"launch: cannot make a folder for the EEPROM file: " +
                    std::string(std::strerror(errno))};
    temp_dir = pattern;
    config.eeprom_file = temp_dir + "/eeprom.bin";
  }

  // Held here until the launch has succeeded. A refusal further down destroys the board, and with
  // it the temporary folder.
  auto t = std::make_unique<OwnBoard>(std::move(config), temp_dir);
  if (!t->board.lastError().empty()) throw Refused{"launch: " + t->board.lastError()};
  t->folder = fs::absolute(program).parent_path().string();
  // A program without usable symbols is still launched. The reason is kept and shown on the
  // console below, and addresses then appear as plain numbers.
  const std::string symbols_problem = t->symbols.load(program);
  // The debugger's stops, conditions and call stack name the same symbols.
  t->board.debugger().symbols() = t->symbols;

  if (!t->openPty())
    throw Refused{"launch: cannot make a pty: " + std::string(std::strerror(errno))};
  // Told while the launch is still going on, so the user can see where to connect a terminal
  // before the program runs.
  output("console", "The board's line is on " + t->slave + "\n");
  if (!symbols_problem.empty())
    output("console", "No symbols: " + symbols_problem + "\n");
  else
    output("console", "Symbols: " + t->symbols.summary() + "\n");

  // What the bootstrap exchanges work on: the simulated line, its clock and controls, and a waiter
  // that jumps that clock to the board's next event instead of sleeping. A load or burn that takes
  // long in the board's time therefore need not take as long in the host's.
  bootstrap::Line line{t->serial, t->waiter, t->clock, &t->controls};
  Board& b = t->board;
  try {
    t->serial.open(bootstrap::kPortSpec);
    // Set before the first byte is awaited, because the load and the burn both talk to the
    // bootstrap ROM and not to a program on the chip.
    b.config().bootstrap = true;
    if (bootstrap::awaitFirstByte(line) != bootstrap::FirstByte::kArrived)
      throw Refused{"launch: the board's bootstrap ROM does not answer its reset"};
    if (in_ram) {
      // The CPU is held at the loaded program's first instruction.
      const bool was = b.debugger().isBreakpoint(chip::kRamLoadStart);
      // Set before the load, since the program runs as soon as the load is done and would
      // otherwise get past its first instruction. The earlier state was noted above, so a
      // breakpoint that was there already is not taken away afterwards.
      b.debugger().setBreakpoint(chip::kRamLoadStart, true);
      const LoadResult r = loadRecords(line, image, false);
      if (r.end != LoadResult::End::kRunning)
        throw Refused{"launch: the RAM load failed at $" + hex(r.last.address, 2)};
      // The limit is in the board's time, which the waiter moves on. The loop may leave because
      // the CPU stopped or because the limit was reached, so the CPU's state is asked once more
      // below.
      const double limit = t->clock.now() + kStartLimit;
      while (b.cpuState(t->clock.now()).run != Board::CpuRun::kStopped && t->clock.now() < limit)
        t->waiter.wait(limit);
      // Only the temporary breakpoint goes. The CPU is stopped by now and stays so, until
      // configured() lets it run.
      if (!was) b.debugger().setBreakpoint(chip::kRamLoadStart, false);
      if (b.cpuState(t->clock.now()).run != Board::CpuRun::kStopped)
        throw Refused{"launch: the loaded program did not start"};
    } else {
      // Each way the burn can end short of complete is refused with the address it had reached, so
      // a partly written program is not debugged.
      const BurnResult r = burnRecords(line, image);
      switch (r.end) {
        case BurnResult::End::kComplete:
          break;
        case BurnResult::End::kTimeout:
          throw Refused{"launch: no echo from the chip at " + dollar(r.last.address, 4)};
        case BurnResult::End::kWrongEcho:
          throw Refused{"launch: wrong echo at " + dollar(r.last.address, 4)};
        case BurnResult::End::kNotKept:
          throw Refused{"launch: the board could not keep the byte at " +
                        dollar(r.last.address, 4) + ": " + r.why};
      }
      // A reset at User starts the burnt program; it is held before its
      // first instruction.
      // One moment for both, so that no instruction runs between them.
      const double at = t->clock.now();
      b.config().bootstrap = false;
      b.reset(at);
      std::string why;
      if (!b.stopCpu(at, why)) throw Refused{"launch: " + why};
    }
  } catch (const DosError& e) {
    throw Refused{"launch: the board's line: " +
                  (e.reason().empty() ? std::string(e.what()) : e.reason())};
  }
  // Taken over only now: a launch refused above leaves the session without a target, and it can be
  // asked for again. `held_` tells configured() that the program waits before its first
  // instruction and is to be started from there.
  target_ = std::move(t);
  held_ = true;
  syncBreakpoints();
  return {};
}

// Nothing is done yet: handle() calls configured() once the response is out.
Json Session::configurationDone(const Json&) { return {}; }

void Session::configured() {
  // Read before `held_` is cleared below, because the failure message at the end also depends on
  // it.
  const bool attached = !held_;
  try {
    if (attached) {
      // An attached board: told as it is.
      if (target().stopped()) reportStop(target().lastStop());
      return;
    }
    held_ = false;
    const uint16_t pc = target().registers().pc;
    // Asked before the breakpoints, so a stop wanted at the entry is told as such even when a
    // breakpoint stands on the same instruction.
    if (stop_on_entry_) {
      stopped("entry");
    } else if (breakpoints().count(pc) > 0) {
      // Continuing would pass a breakpoint on the first instruction.
      stopped(instruction_breaks_.count(pc) > 0 && !inSource(pc) ? "instruction breakpoint"
                                                                 : "breakpoint");
    } else {
      target().go(Target::Go::kContinue);
    }
  } catch (const TargetRefused& r) {
    // An attached board's program runs already: only asking it failed.
    output("console", (attached ? "The board could not be asked: " : "The program cannot start: ") +
                          r.why + "\n");
  }
}

// Unlike launch, this puts no program on the chip: `link` is required, and `program` serves only
// for symbols and for finding the source folder. A program whose symbols cannot be loaded does not
// stop the attaching.
Json Session::attach(const Json& args) {
  if (target_) throw Refused{"attach: a program is debugged already"};
  const std::string link = needString(args, "attach", "link");
  const std::optional<std::string> program = optString(args, "attach", "program");
  std::unique_ptr<AttachedBoard> board;
  try {
    board = std::make_unique<AttachedBoard>(link);
  } catch (const TargetRefused& r) {
    throw Refused{"attach: " + r.why};
  }
  if (program) {
    board->folder = fs::absolute(*program).parent_path().string();
    const std::string problem = board->symbols.load(*program);
    output("console", problem.empty() ? "Symbols: " + board->symbols.summary() + "\n"
                                      : "No symbols: " + problem + "\n");
  }
  target_ = std::move(board);
  // Keeps configured() from starting the CPU: a board that was stopped stays stopped, and one that
  // ran runs on.
  held_ = false;
  output("console", "Attached to the board at " + link + "\n");
  return {};
}

std::map<uint16_t, std::string> Session::breakpoints() const {
  // An address with a breakpoint of no condition stops whatever the others
  // at it say; else it stops when the first condition holds.
  std::map<uint16_t, std::string> want;
  // Entered first and without a condition, so that no condition from a source breakpoint at the
  // same address can narrow it.
  for (uint16_t a : instruction_breaks_) want[a] = "";
  for (const auto& [path, set] : source_breaks_)
    for (const auto& [a, condition] : set) {
      // emplace() leaves an entry that is there already. If one source gives an address a
      // condition and another gives it none, the second finds the entry taken and blanks it, so
      // the stop is unconditional.
      const auto [it, fresh] = want.emplace(a, condition);
      if (!fresh && condition.empty()) it->second = "";
    }
  return want;
}

// Hands over the whole merged set and not a difference, so a caller just changes its own set and
// then calls this. Without a target it does nothing.
void Session::syncBreakpoints() {
  if (target_) target().setBreakpoints(breakpoints());
}

std::optional<std::pair<Json, long>> Session::sourceAt(uint16_t address) const {
  // The symbols say where an address is as "wait+3 (demo.asm:26)".
  const std::string w = target_->symbols.where(address);
  // Both are sought from the end, since the place stands last. In "wait+3 (demo.asm:26)" they are
  // found at 6 and 16, which makes the file the 8 characters from 8 on. An empty answer has
  // neither and returns before its last character is looked at.
  const std::size_t open = w.rfind(" (");
  const std::size_t colon = w.rfind(':');
  if (open == std::string::npos || colon == std::string::npos || colon < open || w.back() != ')')
    return std::nullopt;
  const std::string file = w.substr(open + 2, colon - open - 2);
  // atol() stops at the closing bracket: "26)" gives 26.
  const long line = std::atol(w.substr(colon + 1).c_str());
  Json source;
  source.set("name", fs::path(file).filename().string());
  // The path the editor used when it set breakpoints is given back to it, so that it shows the
  // document it has open. Otherwise the file is taken relative to the program's folder; an
  // absolute name replaces that folder when the two are joined. The table goes by bare file name,
  // and the latest path given for a name counts.
  const auto known = source_paths_.find(fs::path(file).filename().string());
  source.set("path", known != source_paths_.end() ? known->second
                                                  : (fs::path(target_->folder) / file).string());
  return std::make_pair(std::move(source), line);
}

// The one way in for addresses from the editor, whether references, labels or numbers; `what` is
// the command's name, put before the resolver's own error.
uint16_t Session::address(const std::string& text, const char* what) const {
  const board::Symbols::Resolved r = target_->symbols.resolve(text, false);
  if (!r.address) throw Refused{std::string(what) + ": " + r.error};
  return *r.address;
}

Json Session::setBreakpoints(const Json& args) {
  const Json* source = member(args, "source");
  if (source == nullptr || !source->isObject())
    throw Refused{"setBreakpoints: source must be an object"};
  // A source may come with a name alone. An empty path is treated like a missing one.
  std::string path = optString(*source, "setBreakpoints", "path").value_or("");
  if (path.empty()) path = optString(*source, "setBreakpoints", "name").value_or("");
  if (path.empty()) throw Refused{"setBreakpoints: the source has no path"};
  const std::string file = fs::path(path).filename().string();
  source_paths_[file] = path;

  // Each line with its condition's text ("" for none).
  std::vector<std::pair<long, std::string>> lines;
  // The array with conditions is preferred, and the plain list of lines is read only when it is
  // absent. Both are read to the end before the old breakpoints are touched, so a malformed entry
  // leaves those as they were.
  if (const Json::Array* bps = optArray(args, "setBreakpoints", "breakpoints")) {
    for (const Json& bp : *bps) {
      if (!bp.isObject()) throw Refused{"setBreakpoints: each breakpoint must be an object"};
      lines.emplace_back(needInteger(bp, "setBreakpoints", "line"),
                         optString(bp, "setBreakpoints", "condition").value_or(""));
    }
  } else if (const Json::Array* ls = optArray(args, "setBreakpoints", "lines")) {
    for (const Json& l : *ls) {
      if (!l.isNumber()) throw Refused{"setBreakpoints: each line must be a number"};
      lines.emplace_back(static_cast<long>(l.asNumber()), "");
    }
  }

  std::map<uint16_t, std::string>& set = source_breaks_[path];
  // The request carries the full list for this one source, so what was set before goes and an
  // empty list removes them all. Other sources keep theirs.
  set.clear();
  Json out = Json(Json::Array{});
  for (auto& [l, condition] : lines) {
    Json bp;
    bp.set("id", ++breakpoint_ids_);
    const long line = ourLine(l);
    // The symbols know files by name and not by the editor's path, so the question is put as
    // "demo.asm:26".
    const board::Symbols::Resolved r =
        target().symbols.resolve(file + ":" + std::to_string(line), true);
    std::string why;
    // Blank conditions are none; any other must parse.
    if (condition.find_first_not_of(" \t") == std::string::npos) condition.clear();
    const bool condition_ok =
        condition.empty() || board::Condition::parse(condition, target().symbols, why);
    // A breakpoint that cannot be set does not fail the request. It gets its own entry with the
    // reason, in the order asked, because the editor matches answers to its breakpoints by
    // position.
    if (!r.address || !condition_ok) {
      bp.set("verified", false);
      bp.set("line", l);
      bp.set("message", r.address ? "the condition " + condition + ": " + why : r.error);
      bp.set("reason", "failed");
    } else {
      set.emplace(*r.address, condition);
      bp.set("verified", true);
      bp.set("instructionReference", reference(*r.address));
      // The line told is that of the address found, which may differ from the one asked for; the
      // editor can then move its mark to where the program will stop.
      auto at = sourceAt(*r.address);
      bp.set("line", clientLine(at ? at->second : line));
      Json s;
      s.set("path", path);
      s.set("name", file);
      bp.set("source", std::move(s));
    }
    out.push(std::move(bp));
  }
  syncBreakpoints();
  Json body;
  body.set("breakpoints", std::move(out));
  return body;
}

Json Session::setInstructionBreakpoints(const Json& args) {
  instruction_breaks_.clear();
  Json out = Json(Json::Array{});
  if (const Json::Array* bps = optArray(args, "setInstructionBreakpoints", "breakpoints")) {
    for (const Json& bp : *bps) {
      if (!bp.isObject())
        throw Refused{"setInstructionBreakpoints: each breakpoint must be an object"};
      const std::string ref = needString(bp, "setInstructionBreakpoints", "instructionReference");
      const long offset = optInteger(bp, "setInstructionBreakpoints", "offset").value_or(0);
      Json r;
      r.set("id", ++breakpoint_ids_);
      const board::Symbols::Resolved at = target().symbols.resolve(ref, false);
      // An unresolved reference becomes -1, so the one range check below catches it together with
      // offsets that leave the chip, and the message tells the two apart. $0100 with offset -2
      // gives $00FE.
      const long a = at.address ? *at.address + offset : -1;
      if (a < 0 || a >= static_cast<long>(chip::kAddressSpace)) {
        r.set("verified", false);
        r.set("message", at.address ? ref + " with its offset lies outside the chip" : at.error);
      } else {
        // A set: two breakpoints on one address become one for the target, though each is answered
        // with an id of its own.
        instruction_breaks_.insert(static_cast<uint16_t>(a));
        r.set("verified", true);
        r.set("instructionReference", reference(static_cast<uint16_t>(a)));
      }
      out.push(std::move(r));
    }
  }
  syncBreakpoints();
  Json body;
  body.set("breakpoints", std::move(out));
  return body;
}

Json Session::setExceptionBreakpoints(const Json& args) {
  // The chip has no exceptions to stop on and none are offered; an editor
  // that sends the request anyway gets each filter it names refused.
  Json out = Json(Json::Array{});
  if (const Json::Array* filters = optArray(args, "setExceptionBreakpoints", "filters")) {
    // One refusal for each filter, so that the answer has as many entries as the request.
    for (std::size_t i = 0; i < filters->size(); ++i) {
      Json r;
      r.set("verified", false);
      r.set("message", "the chip has no exceptions to stop on");
      out.push(std::move(r));
    }
  }
  Json body;
  body.set("breakpoints", std::move(out));
  return body;
}

// The chip runs a single program, shown to the editor as one thread that does not change.
Json Session::threads(const Json&) {
  Json t;
  t.set("id", 1);
  t.set("name", "CPU");
  Json body;
  body.set("threads", Json(Json::Array{t}));
  return body;
}

Json Session::stackTrace(const Json& args) {
  // The frame at the PC, then one for each call and interrupt not yet
  // returned from, innermost first, each at the instruction that made it.
  std::vector<std::pair<uint16_t, const char*>> at;
  at.emplace_back(target().registers().pc, nullptr);
  for (const Target::Call& c : target().calls())
    at.emplace_back(c.from, c.interrupt ? "interrupt" : nullptr);
  const long total = static_cast<long>(at.size());
  // A negative start is taken as 0, and one past the end leaves the list of frames empty.
  const long start = std::max(0L, optInteger(args, "stackTrace", "startFrame").value_or(0));
  long levels = optInteger(args, "stackTrace", "levels").value_or(0);
  // Zero levels, like none given, asks for the whole stack.
  if (levels <= 0) levels = total;
  Json frames = Json(Json::Array{});
  // With 5 frames in all, start 2 and levels 2 give k = 2 and 3, whose ids are 3 and 4. Ids count
  // over the whole stack, so a frame keeps its id however the editor pages through it.
  for (long k = start; k < total && k < start + levels; ++k) {
    const auto [pc, kind] = at[static_cast<std::size_t>(k)];
    Json frame;
    frame.set("id", k + 1);
    const std::string w = target().symbols.where(pc);
    // Drops the place after the name: "wait+3 (demo.asm:26)" becomes "wait+3". Without a place the
    // search finds nothing and the text stays whole.
    std::string name = w.empty() ? dollar(pc, 4) : w.substr(0, w.find(" ("));
    if (kind != nullptr) name += std::string(" [") + kind + "]";
    frame.set("name", name);
    frame.set("instructionPointerReference", reference(pc));
    frame.set("column", clientColumn());
    if (auto src = sourceAt(pc)) {
      frame.set("source", std::move(src->first));
      frame.set("line", clientLine(src->second));
    } else {
      // Marks a frame for which no source is known; the editor still has the instruction's address
      // to show disassembly by.
      frame.set("line", 0);
      frame.set("column", 0);
    }
    frames.push(std::move(frame));
  }
  Json body;
  body.set("stackFrames", std::move(frames));
  body.set("totalFrames", total);
  return body;
}

namespace {
// Fixed numbers that stay good from stop to stop, since values are fetched when asked for. Zero is
// kept free because it means "no children", and the numbers below kBitsRef must not be reached by
// the registers' bits.
constexpr long kRegistersRef = 1;
constexpr long kFlagsRef = 2;
constexpr long kPeripheralsRef = 3;
// The bits of the I/O register at index N of ioRegisters(): N + this.
constexpr long kBitsRef = 100;

/// A value the editor typed for a register: hex as the board takes it
/// ($48, 0x48, 48), or a decimal with #.
std::optional<unsigned> parseValue(std::string text, unsigned most) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(0, 1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  // Hex unless marked otherwise: "48", "$48" and "0x48" are 72, while "#48" is 48.
  int base = 16;
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)
    text.erase(0, 2);
  else if (!text.empty() && text.front() == '$')
    text.erase(0, 1);
  else if (!text.empty() && text.front() == '#') {
    text.erase(0, 1);
    base = 10;
  }
  // Six digits at most, so the number fits and stoul() cannot throw. The loop that follows also
  // keeps out signs, which stoul() would accept.
  if (text.empty() || text.size() > 6) return std::nullopt;
  for (char c : text)
    if (base == 16 ? !std::isxdigit(static_cast<unsigned char>(c))
                   : !std::isdigit(static_cast<unsigned char>(c)))
      return std::nullopt;
  const unsigned long v = std::stoul(text, nullptr, base);
  if (v > most) return std::nullopt;
  return static_cast<unsigned>(v);
}
}  // namespace

// The frame asked about is not looked at: the registers and peripherals are the chip's present
// ones, whichever frame is selected.
Json Session::scopes(const Json&) {
  Json s;
  s.set("name", "Registers");
  s.set("presentationHint", "registers");
  s.set("variablesReference", kRegistersRef);
  s.set("expensive", false);
  Json io;
  io.set("name", "Peripherals");
  io.set("variablesReference", kPeripheralsRef);
  io.set("expensive", false);
  Json body;
  body.set("scopes", Json(Json::Array{s, io}));
  return body;
}

Json Session::variables(const Json& args) {
  const long ref = needInteger(args, "variables", "variablesReference");
  // Catches references below the bits' range that name no scope. Those above it are checked in
  // peripherals(), which knows how many registers there are.
  if (ref != kRegistersRef && ref != kFlagsRef && ref != kPeripheralsRef && ref < kBitsRef)
    throw Refused{"variables: no variables under reference " + std::to_string(ref)};
  if (ref == kPeripheralsRef || ref >= kBitsRef) return peripherals(ref);
  const Target::Registers r = target().registers();
  // The flags take the low five bits, and the upper three are shown as ones: a stored $02 reads
  // $E2.
  const unsigned cc = r.ccr | 0xE0u;
  Json list = Json(Json::Array{});
  auto add = [&](const char* name, std::string value, long children = 0,
                 std::optional<uint16_t> memory = std::nullopt) {
    list.push(variable(name, std::move(value), children, memory));
  };
  if (ref == kRegistersRef) {
    add("A", dollar(r.a, 2));
    add("X", dollar(r.x, 2), 0, r.x);
    add("SP", dollar(r.sp, 4), 0, r.sp);
    add("PC", dollar(r.pc, 4), 0, r.pc);
    add("CC", dollar(cc, 2), kFlagsRef);
  } else if (ref == kFlagsRef) {
    const char* names[] = {"H", "I", "N", "Z", "C"};
    // From H in bit 4 down to C in bit 0: for $E2 the shifts 4, 3, 2, 1, 0 give 0, 0, 0, 1, 0, so
    // only Z is set.
    for (int i = 0; i < 5; ++i) add(names[i], std::to_string(cc >> (4 - i) & 1));
  }
  Json body;
  body.set("variables", std::move(list));
  return body;
}

Json Session::peripherals(long ref) {
  // Fetched anew for each request. A register's place in this list is the key to its bits, so the
  // target has to give the registers in the same order when the editor opens one.
  const std::vector<Target::IoRegister> io = target().io();
  Json list = Json(Json::Array{});
  auto add = [&](const std::string& name, std::string value, long children,
                 std::optional<uint16_t> memory) {
    list.push(variable(name, std::move(value), children, memory));
  };
  if (ref == kPeripheralsRef) {
    for (std::size_t i = 0; i < io.size(); ++i) {
      const Target::IoRegister& reg = io[i];
      // Two digits for each byte of the register. One with named bits can be opened: index 4 has
      // reference 104, which leads back to index 4 below; one without gets 0.
      add(reg.name, dollar(reg.value, 2 * reg.bytes),
          reg.bits.empty() ? 0 : kBitsRef + static_cast<long>(i), reg.address);
    }
  } else {
    // The caller lets only references from kBitsRef up come here besides the list itself, so the
    // difference is not negative.
    const auto i = static_cast<std::size_t>(ref - kBitsRef);
    if (i >= io.size())
      throw Refused{"variables: no variables under reference " + std::to_string(ref)};
    for (const auto& [name, set] : io[i].bits) add(name, set ? "1" : "0", 0, std::nullopt);
  }
  Json body;
  body.set("variables", std::move(list));
  return body;
}

// Returns as soon as the program has been set going. The stop that ends the run is found by
// poll(), here as for the three steps below.
Json Session::continueRequest(const Json&) {
  target().go(Target::Go::kContinue);
  Json body;
  body.set("allThreadsContinued", true);
  return body;
}

Json Session::next(const Json&) {
  target().go(Target::Go::kOver);
  return {};
}

Json Session::stepIn(const Json&) {
  target().go(Target::Go::kStep);
  return {};
}

Json Session::stepOut(const Json&) {
  target().go(Target::Go::kOut);
  return {};
}

Json Session::dataBreakpointInfo(const Json& args) {
  // A data breakpoint is a watch on a byte of the chip: the name is an
  // address or a label, or a variable that has a memory reference.
  const std::string name = needString(args, "dataBreakpointInfo", "name");
  Json body;
  const board::Symbols::Resolved r = target().symbols.resolve(name, false);
  // A name that stands for no address is not an error: a null dataId tells the editor that no data
  // breakpoint can be set there, with the reason as its description.
  if (!r.address) {
    body.set("dataId", Json());
    body.set("description", r.error);
    return body;
  }
  // The id is the address itself and not an entry in some table. setDataBreakpoints() resolves it
  // again without remembering this answer, and so it can be kept over sessions.
  body.set("dataId", reference(*r.address));
  body.set("description", "the byte at " + dollar(*r.address, 4));
  body.set("accessTypes", Json(Json::Array{Json("read"), Json("write"), Json("readWrite")}));
  body.set("canPersist", true);
  return body;
}

Json Session::setDataBreakpoints(const Json& args) {
  const Json::Array* bps = optArray(args, "setDataBreakpoints", "breakpoints");
  if (bps == nullptr) throw Refused{"setDataBreakpoints: breakpoints is missing"};
  // All are checked before any watch changes.
  std::vector<std::pair<uint16_t, uint8_t>> want;
  for (const Json& bp : *bps) {
    if (!bp.isObject()) throw Refused{"setDataBreakpoints: each breakpoint must be an object"};
    const std::string id = needString(bp, "setDataBreakpoints", "dataId");
    // Without an access type a breakpoint stops on writes.
    const std::string access = optString(bp, "setDataBreakpoints", "accessType").value_or("write");
    uint8_t kind = 0;
    if (access == "read")
      kind = board::Debugger::kRead;
    else if (access == "write")
      kind = board::Debugger::kWrite;
    else if (access == "readWrite")
      kind = board::Debugger::kRead | board::Debugger::kWrite;
    else
      throw Refused{"setDataBreakpoints: accessType must be read, write or readWrite"};
    want.emplace_back(address(id, "setDataBreakpoints"), kind);
  }
  // The board keeps one watch a byte: those on the same byte are one, with
  // their accesses joined, and each of them stops where it should.
  std::map<uint16_t, uint8_t> joined;
  // A new entry starts at zero, so the accesses simply add up: a read and a write breakpoint on
  // one byte become a single watch for both.
  for (const auto& [a, kind] : want) joined[a] |= kind;
  std::vector<Target::Watch> watches;
  for (const auto& [a, kind] : joined) watches.push_back({a, kind});
  target().setWatches(watches);
  Json out = Json(Json::Array{});
  // Answered from the list as asked and not from the joined one, so two breakpoints on the same
  // byte still get two entries.
  for (const auto& [a, kind] : want) {
    Json r;
    r.set("id", ++breakpoint_ids_);
    r.set("verified", true);
    r.set("instructionReference", reference(a));
    out.push(std::move(r));
  }
  Json body;
  body.set("breakpoints", std::move(out));
  return body;
}

Json Session::setVariable(const Json& args) {
  const long ref = needInteger(args, "setVariable", "variablesReference");
  std::string name = needString(args, "setVariable", "name");
  const std::string text = needString(args, "setVariable", "value");
  // Register and flag names are taken in either case. The checks and comparisons below rely on
  // capitals.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::optional<unsigned> v;
  if (ref == kRegistersRef) {
    // Only the program counter is wider than a byte. The stack pointer's value is limited further
    // below.
    const unsigned most = name == "PC" ? chip::kAddressMask : 0xFF;
    if (name != "A" && name != "X" && name != "SP" && name != "PC" && name != "CC")
      throw Refused{"setVariable: no register " + name + " (A, X, SP, PC, CC)"};
    v = parseValue(text, most);
    if (!v)
      throw Refused{"setVariable: " + name + " takes a hex value $0 to " +
                    dollar(most, most > 0xFF ? 4 : 2) + ", not " + text};
    // The stack pointer's top bits are wired: it stays in the stack's page.
    if (name == "SP" && *v < 0xC0) throw Refused{"setVariable: SP is $C0 to $FF"};
  } else if (ref == kFlagsRef) {
    // The length is tested as well, because only the first letter is looked up: "HI" would
    // otherwise pass as H, and an empty name has no letter.
    if (name.size() != 1 || std::string_view("HINZC").find(name[0]) == std::string_view::npos)
      throw Refused{"setVariable: no flag " + name + " (H I N Z C)"};
    v = parseValue(text, 1);
    if (!v) throw Refused{"setVariable: the flag " + name + " is 0 or 1, not " + text};
  } else {
    throw Refused{"setVariable: only the registers and their flags can be set"};
  }
  // Set and then read back, so the editor is shown what the chip holds now and not what was typed.
  target().setRegister(name, *v);
  const Target::Registers now_regs = target().registers();
  std::string value;
  if (ref == kFlagsRef) {
    const unsigned cc = now_regs.ccr | 0xE0u;
    const std::string flags = "HINZC";
    // The place in "HINZC" gives the bit: Z is at 3, so the shift is 1, the same order as in
    // variables().
    value = std::to_string(cc >> (4 - flags.find(name[0])) & 1);
  } else if (name == "A") {
    value = dollar(now_regs.a, 2);
  } else if (name == "X") {
    value = dollar(now_regs.x, 2);
  } else if (name == "SP") {
    value = dollar(now_regs.sp, 4);
  } else if (name == "PC") {
    value = dollar(now_regs.pc, 4);
  } else {
    value = dollar(now_regs.ccr | 0xE0u, 2);
  }
  Json body;
  body.set("value", value);
  // The condition codes keep their reference, so that their flags can still be opened after the
  // change.
  body.set("variablesReference", name == "CC" && ref == kRegistersRef ? kFlagsRef : 0);
  return body;
}

// Only asks for the stop; the "stopped" event comes from poll() when the target tells of it.
Json Session::pause(const Json&) {
  target().stop();
  return {};
}

Json Session::readMemory(const Json& args) {
  const uint16_t base = address(needString(args, "readMemory", "memoryReference"), "readMemory");
  const long offset = optInteger(args, "readMemory", "offset").value_or(0);
  const long count = needInteger(args, "readMemory", "count");
  if (count < 0) throw Refused{"readMemory: count must not be negative"};
  long start = base + offset;
  // No more than the whole chip is fetched however much is asked for, and the bytes cut off here
  // count as unreadable.
  long n = std::min<long>(count, static_cast<long>(chip::kAddressSpace));
  long unreadable = count - n;
  // Only the chip's addresses can be read.
  if (start < 0) {
    // The part before address 0 is skipped. Reading 10 bytes from -4 leaves 4 unreadable and
    // fetches 6 from $0000.
    const long skip = std::min(n, -start);
    unreadable += skip;
    n -= skip;
    start = 0;
  }
  const long end = std::min<long>(start + n, static_cast<long>(chip::kAddressSpace));
  unreadable += start + n - end;
  const std::string bytes = target().read(static_cast<uint16_t>(start),
                                          static_cast<std::size_t>(std::max(0L, end - start)));
  Json body;
  body.set("address", reference(static_cast<uint16_t>(std::min<long>(start, chip::kAddressMask))));
  body.set("data", base64(bytes));
  if (unreadable > 0) body.set("unreadableBytes", unreadable);
  return body;
}

Json Session::writeMemory(const Json& args) {
  const uint16_t base = address(needString(args, "writeMemory", "memoryReference"), "writeMemory");
  const long offset = optInteger(args, "writeMemory", "offset").value_or(0);
  const std::optional<std::string> bytes = unbase64(needString(args, "writeMemory", "data"));
  if (!bytes) throw Refused{"writeMemory: data is not base64"};
  const long start = base + offset;
  // Checked over the whole range before anything is written: a write that would leave the chip
  // changes no byte, where a read is cut to what exists.
  if (start < 0 ||
      start + static_cast<long>(bytes->size()) > static_cast<long>(chip::kAddressSpace))
    throw Refused{"writeMemory: the bytes would lie outside the chip's $0000-$" +
                  hex(chip::kAddressMask, 4)};
  target().write(static_cast<uint16_t>(start), *bytes);
  Json body;
  body.set("bytesWritten", static_cast<long>(bytes->size()));
  return body;
}

Json Session::disassemble(const Json& args) {
  const uint16_t base = address(needString(args, "disassemble", "memoryReference"), "disassemble");
  const long offset = optInteger(args, "disassemble", "offset").value_or(0);
  const long first = optInteger(args, "disassemble", "instructionOffset").value_or(0);
  const long count = needInteger(args, "disassemble", "instructionCount");
  // Keeps one request from asking for an answer without bound.
  if (count < 0 || count > 10000) throw Refused{"disassemble: instructionCount must be 0 to 10000"};
  const long space = static_cast<long>(chip::kAddressSpace);
  long at = base + offset;
  // The bytes the instructions can lie in, read at once: back as far as
  // three bytes an instruction, on as far as three each and their last.
  const long lo = std::clamp(at - 3 * std::max(0L, -first), 0L, space);
  // For `at` $0100, two instructions back and a count of 5, the window runs from $0100 - 6 = $00FA
  // to $0100 + 18 = $0112. Its lower bound here is `lo`, so the size read is not negative even
  // when the range lies wholly outside the chip.
  const long hi = std::clamp(at + 3 * (std::max(0L, first) + count + 1), lo, space);
  const std::string window =
      target().read(static_cast<uint16_t>(lo), static_cast<std::size_t>(hi - lo));
  // Decoding looks at bytes past an instruction's start, which may lie beyond the window or the
  // chip. Those read as zero instead of reaching outside the string.
  const auto peek = [&](uint16_t a) -> uint8_t {
    return a >= lo && a < hi ? static_cast<uint8_t>(window[a - lo]) : 0;
  };
  // The length of what stands at `a`: outside the chip, a byte.
  const auto length = [&](long a) -> long {
    // Counting one byte outside the chip lets the walks below run over its edges and still move
    // on.
    return a >= 0 && a < space ? board::disassemble(static_cast<uint16_t>(a), peek).length : 1;
  };
  std::vector<long> starts;
  if (first < 0) {
    // Instructions carry no mark of where they start: walking back, the
    // start taken is the earliest one from which decoding lands on `at`
    // (one is always found: `at - 1` decoded as one byte at worst).
    const long before = -first;
    long from = at - 3 * before;
    for (;; ++from) {
      long a = from;
      while (a < at) a += length(a);
      // A walk that passes `at` started in the middle of something: an instruction of three bytes
      // begun two before `at` ends one past it. The next start is tried then.
      if (a == at) break;
    }
    // The same walk once more, now keeping its starts.
    std::vector<long> walked;
    for (long a = from; a < at; a += length(a)) walked.push_back(a);
    const long have = static_cast<long>(walked.size());
    // Fewer than asked for: single bytes before them.
    for (long k = before - have; k > 0; --k) starts.push_back(from - k);
    // More instructions than asked for can fit, and the nearest ones are kept. With two asked for
    // and six one-byte instructions found, k runs over 4 and 5.
    for (long k = std::max(0L, have - before); k < have; ++k)
      starts.push_back(walked[static_cast<std::size_t>(k)]);
  } else {
    // Forward, the lengths lead from one instruction to the next, so nothing has to be guessed.
    for (long k = 0; k < first; ++k) at += length(at);
  }
  while (static_cast<long>(starts.size()) < count) {
    starts.push_back(at);
    at += length(at);
  }
  // A long way back can give more starts than wanted: ten back with a count of 5 keeps the first
  // five, which all lie before `at`.
  starts.resize(static_cast<std::size_t>(count));

  Json list = Json(Json::Array{});
  std::optional<std::string> last_path;
  for (long a : starts) {
    Json i;
    // Places outside the chip keep their rows, marked invalid, because the editor counts on
    // getting as many instructions as it asked for.
    if (a < 0 || a >= space) {
      i.set("address", a < 0 ? "-0x" + hex(static_cast<unsigned>(-a), 4)
                             : "0x" + hex(static_cast<unsigned>(a), 4));
      i.set("instruction", "(outside the chip)");
      i.set("presentationHint", "invalid");
      list.push(std::move(i));
      continue;
    }
    const board::Instruction in = board::disassemble(static_cast<uint16_t>(a), peek);
    std::string bytes;
    for (int k = 0; k < in.length; ++k) bytes += (k ? " " : "") + hex(in.bytes[k], 2);
    i.set("address", reference(in.address));
    i.set("instructionBytes", bytes);
    i.set("instruction", in.text());
    const std::string label = target().symbols.labelAt(in.address);
    if (!label.empty()) i.set("symbol", label);
    if (auto src = sourceAt(in.address)) {
      i.set("location", std::move(src->first));
      i.set("line", clientLine(src->second));
    }
    list.push(std::move(i));
  }
  Json body;
  body.set("instructions", std::move(list));
  return body;
}

Json Session::evaluate(const Json& args) {
  std::string e = needString(args, "evaluate", "expression");
  while (!e.empty() && std::isspace(static_cast<unsigned char>(e.front()))) e.erase(0, 1);
  while (!e.empty() && std::isspace(static_cast<unsigned char>(e.back()))) e.pop_back();
  // Used only to recognize register names. The expression keeps its own case for the symbols.
  std::string upper = e;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (e.empty()) throw Refused{"evaluate: nothing to evaluate"};
  const bool is_register = upper == "A" || upper == "X" || upper == "SP" || upper == "PC" ||
                           upper == "CC" || upper == "CCR";
  // The target is asked for its registers only when one is named, so a label or an address does
  // not depend on that request. A register's name wins over a symbol spelled the same.
  const Target::Registers r = is_register ? target().registers() : Target::Registers{};
  Json body;
  body.set("variablesReference", 0);
  const auto answer = [&](std::string text, std::optional<uint16_t> memory) {
    body.set("result", std::move(text));
    if (memory) body.set("memoryReference", reference(*memory));
    return body;
  };
  if (upper == "A") return answer(dollar(r.a, 2), std::nullopt);
  if (upper == "X") return answer(dollar(r.x, 2), std::nullopt);
  if (upper == "SP") return answer(dollar(r.sp, 4), r.sp);
  if (upper == "PC") return answer(dollar(r.pc, 4), r.pc);
  if (upper == "CC" || upper == "CCR") return answer(dollar(r.ccr | 0xE0u, 2), std::nullopt);
  // Brackets ask for the byte at an address; without them the answer is the address itself. A
  // label in brackets thus shows what is stored there.
  if (e.size() >= 2 && e.front() == '[' && e.back() == ']') {
    const uint16_t a = address(e.substr(1, e.size() - 2), "evaluate");
    // Made unsigned first: a byte of $FF held in a signed char would otherwise be widened to a
    // negative number and print as more than two digits.
    return answer(dollar(static_cast<uint8_t>(target().read(a, 1)[0]), 2), a);
  }
  const uint16_t a = address(e, "evaluate");
  return answer(dollar(a, 4), a);
}

Json Session::terminate(const Json&) {
  // Asking without a target succeeds too. The session itself goes on until it is disconnected;
  // handle() sends the "terminated" event after the answer.
  if (target_) target().terminate();
  return {};
}

Json Session::disconnect(const Json&) {
  // Before the answer: once it has come, the EEPROM is in its file and an
  // attached board has been left to run without the session's breakpoints.
  // The session is over even where the board could not be left so: the
  // editor is told why before the answer.
  const std::string left = end();
  if (!left.empty()) output("console", "The session ended, but " + left + "\n");
  return {};
}

std::string Session::end() {
  // Set even where there is no target, as this is what makes the adapter's loop leave. Held text
  // is sent while the session still has its board, and a second call has nothing to let go of and
  // returns "".
  ended_ = true;
  if (!target_) return "";
  flushChipText();
  std::string left = target().end();
  target_.reset();
  return left;
}

// ---- the board's goings-on ---------------------------------------------------------

void Session::poll() {
  // What happened is told in a fixed order: the chip's text, a stop, then the loss of the board.
  // The output of a program thus comes before the stop that followed it, and a stop is still told
  // when the board is lost in the same pass.
  if (!target_) return;
  Target::Happened h = target().poll();
  const double at = now();
  if (!h.chip.empty()) {
    // Held a moment, so that a line of text goes out as one event rather
    // than one for each byte.
    if (chip_text_.empty()) chip_text_due_ = at + kChipTextHold;
    // Later bytes join the text without putting off its time: with bytes at 1.000 and 1.015
    // seconds, both are due at 1.020.
    chip_text_ += h.chip;
  }
  if (!chip_text_.empty() && (at >= chip_text_due_ || chip_text_.size() >= kChipTextMost))
    flushChipText();
  if (h.stop) reportStop(*h.stop);
  if (!h.lost.empty()) {
    flushChipText();
    // The reason is not empty here, so it has a first letter to capitalize.
    std::string text = h.lost;  // "the board at LINK is lost: ..."
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    output("console", text + "\n");
    event("terminated");
  }
}

void Session::reportStop(const Target::Stop& s) {
  using Why = board::Debugger::Stop::Why;
  switch (s.why) {
    case Why::kBreak:
      // Where both kinds of breakpoint stand on one address, the source one names the stop, as it
      // also does when the program starts on it.
      if (inSource(s.pc))
        stopped("breakpoint", s.text);
      else
        stopped("instruction breakpoint", s.text);
      return;
    case Why::kWatch:
      stopped("data breakpoint", s.text);
      return;
    case Why::kStep:
    case Why::kNext:
    case Why::kFinish:
    case Why::kUntil:
      // The editor is told one reason for each way a run to a chosen place can end; it knows
      // itself which step it asked for.
      stopped("step");
      return;
    case Why::kNone:
    case Why::kStop:
      stopped("pause");
      return;
  }
}

bool Session::inSource(uint16_t address) const {
  // Asks the sets as they are now, so a breakpoint removed since the stop no longer counts as one
  // from a source.
  for (const auto& [path, set] : source_breaks_)
    if (set.count(address) > 0) return true;
  return false;
}

void Session::addPollFds(std::vector<pollfd>& fds) const {
  if (target_) target_->addPollFds(fds);
}

double Session::nextEvent() {
  // With no target there is nothing to wake for, and the loop waits for the editor alone.
  if (!target_) return kNever;
  double e = target().nextEvent();
  // Held text has a time of its own. Without it, the last line of a program that then falls silent
  // would wait until something else woke the loop.
  if (!chip_text_.empty()) e = std::min(e, chip_text_due_);
  return e;
}

}  // namespace eepgm::dap
