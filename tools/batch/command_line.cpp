/*
 * Turns the program's arguments into options and a list of ports, or into a help request or the
 * reason the line is refused. parseOptions reads the words from left to right and then tests the
 * combinations that need the whole line. A refusal anywhere below is thrown as BadLine through
 * badCommandLine, and parseCommandLine catches it and hands back its text, so callers see a result
 * and not that exception. The ports are read and compared last, once the options stand.
 */
#include "batch/command_line.h"

#include <cstdlib>

#include "board/options.h"
#include "host/user_settings.h"

namespace eepgm::batch {

namespace {

// Thrown with why the line is bad, and caught by parseCommandLine.
struct BadLine {
  std::string why;
};

// Never returns, which is why callers may use an optional or a pointer straight after the test
// that calls this.
[[noreturn]] void badCommandLine(const std::string& why) { throw BadLine{why}; }

// Reads hexadecimal with or without a "$" or "0x" in front: "100", "$100" and "0x100" all give
// 256. Empty digits become -1 without calling strtol, and the test for them comes first so that
// the null `end` is not dereferenced. A number too large for long comes back as LONG_MAX and fails
// the upper bound.
long parseAddress(const std::string& text, const char* option) {
  std::string digits = text;
  if (digits.rfind("$", 0) == 0) digits.erase(0, 1);
  if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) digits.erase(0, 2);
  char* end = nullptr;
  const long v = digits.empty() ? -1 : std::strtol(digits.c_str(), &end, 16);
  if (digits.empty() || *end != '\0' || v < 0 || v > 0x1FFF)
    badCommandLine(std::string(option) + ": an address from 0 to 1FFF expected, not \"" + text +
                   "\"");
  return v;
}

Options parseOptions(const std::vector<std::string>& args) {
  Options o;
  if (args.empty()) badCommandLine("no command");
  o.command = args[0];
  // The command must be the first word; an option placed before it is refused here as an unknown
  // command.
  if (o.command != "burn" && o.command != "verify" && o.command != "read" && o.command != "check" &&
      o.command != "run" && o.command != "ports")
    badCommandLine("unknown command \"" + o.command + "\"");
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string a = args[i];
    std::string value;
    bool has_value = false;
    if (a.rfind("--", 0) == 0) {
      // Splits at the first "=" only, so "--port=sim:a=b" keeps the value "sim:a=b". Words with a
      // single dash are not split, and "-o=x" ends up as an unknown option.
      if (auto eq = a.find('='); eq != std::string::npos) {
        value = a.substr(eq + 1);
        a = a.substr(0, eq);
        has_value = true;
      }
    }
    // Yields the value after "=", even an empty one, or else the next word as it stands, whatever
    // it begins with. Advancing `i` keeps the loop from reading that word again as an option or
    // file.
    auto take = [&]() -> std::string {
      if (has_value) return value;
      if (i + 1 >= args.size()) badCommandLine(a + " needs a value");
      return args[++i];
    };
    // Refuses "--json=no" and its like, which would otherwise switch the flag on.
    auto flag = [&] {
      if (has_value) badCommandLine(a + " takes no value");
    };
    if (a == "--port") {
      // Ports add up in the order given, while for the other options with a value the last one
      // wins: "--wait 5 --wait 9" waits 9.
      o.ports.push_back(take());
      if (o.ports.back().empty()) badCommandLine("--port needs a value");
    } else if (a == "--wait") {
      const std::string v = take();
      char* end = nullptr;
      o.wait = std::strtod(v.c_str(), &end);
      // Written as !(x > 0) and not x <= 0 so that "nan", which strtod accepts, is refused as
      // well; "inf" fails the upper bound.
      if (v.empty() || *end != '\0' || !(o.wait > 0) || o.wait > 86400)
        badCommandLine("--wait: seconds above 0 expected, not \"" + v + "\"");
    } else if (a == "--echo-timeout") {
      const std::string v = take();
      char* end = nullptr;
      o.echo_timeout = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || !(o.echo_timeout > 0) || o.echo_timeout > 60)
        badCommandLine("--echo-timeout: seconds above 0 and up to 60 expected, not \"" + v + "\"");
    } else if (a == "--reset") {
      std::string why;
      const std::optional<ResetMethod> m = parseResetMethod(take(), why);
      if (!m) badCommandLine("--reset: " + why);
      o.reset = *m;
    } else if (a == "--changed-only") {
      flag();
      o.changed_only = true;
    } else if (a == "--no-verify") {
      flag();
      o.verify = false;
    } else if (a == "--json") {
      flag();
      o.json = true;
    } else if (a == "--accept-bad-checksum") {
      flag();
      o.accept_bad_checksum = true;
    } else if (a == "--attach") {
      flag();
      o.attach = true;
    } else if (a == "--from") {
      o.from = parseAddress(take(), "--from");
    } else if (a == "--to") {
      o.to = parseAddress(take(), "--to");
    } else if (a == "-o" || a == "--output") {
      o.out = take();
    } else if (a == "--root") {
      o.root = take();
      if (o.root.empty()) badCommandLine("--root needs a folder");
    } else if (a == "--trace") {
      o.trace = take();
      if (o.trace.empty()) badCommandLine("--trace needs a file");
    } else if (a.size() > 1 && a[0] == '-') {
      // Shows the word from `args`, since `a` may have lost its "=value" part. A lone "-" is too
      // short for this branch and is taken as a file name.
      badCommandLine("unknown option \"" + args[i] + "\"");
    } else if (o.file.empty()) {
      o.file = a;
    } else {
      badCommandLine("one file only: \"" + a + "\"");
    }
  }
  // Leaves before the tests below, which would demand a port. The words themselves are scanned
  // again because an option given with its default value leaves no trace in Options.
  if (o.command == "ports") {
    // The listing opens no port: of the options, only these mean anything.
    for (const std::string& arg : args)
      if (arg.rfind("--", 0) == 0 && arg != "--json" && arg.rfind("--root", 0) != 0)
        badCommandLine(arg.substr(0, arg.find('=')) + " is not for ports (only --json and --root)");
    if (!o.file.empty()) badCommandLine("ports takes no file: \"" + o.file + "\"");
    return o;
  }
  if (!o.root.empty()) badCommandLine("--root is for ports");
  const bool takes_file = o.command == "burn" || o.command == "verify" || o.command == "run";
  if (takes_file && o.file.empty()) badCommandLine(o.command + " needs a file");
  if (!takes_file && !o.file.empty())
    badCommandLine(o.command + " takes no file: \"" + o.file + "\"");
  if (o.ports.empty()) badCommandLine("no --port");
  if (o.command == "read") {
    // A negative bound means the option was not given. parseAddress never returns one, so address
    // 0 remains a valid choice.
    if (o.from < 0 || o.to < 0) badCommandLine("read needs --from and --to");
    // Equal bounds pass and name a single byte.
    if (o.from > o.to) badCommandLine("--from lies above --to");
    if (o.ports.size() > 1) badCommandLine("read reads one board");
    if (o.json && o.out.empty())
      badCommandLine("read --json needs -o FILE (the records would meet the JSON)");
  } else if (o.from >= 0 || o.to >= 0 || !o.out.empty()) {
    badCommandLine("--from, --to and -o are for read");
  }
  if (o.attach && o.command != "run") badCommandLine("--attach is for run");
  if (o.attach && o.ports.size() > 1) badCommandLine("--attach joins one board");
  if (!o.verify && o.command != "burn") badCommandLine("--no-verify is for burn");
  if (o.changed_only && o.command != "burn") badCommandLine("--changed-only is for burn");
  return o;
}

}  // namespace

// Names the options and the commands they belong to, as parseOptions enforces them; a change to
// either needs the other.
const char* const kUsage =
    "usage: eepgm-batch COMMAND [ARGUMENTS] --port P [--port P2 ...] [OPTIONS]\n"
    "       eepgm-batch ports [--json] [--root DIR]\n"
    "The bootstrap exchanges of eepgm without its screen, on every board named\n"
    "at once, each board on its own line.\n"
    "\n"
    "Commands:\n"
    "  burn FILE       burn the S-record file into the EEPROM, then read back every\n"
    "                  byte of it in EEPROM1 ($0100-$01FF), the main EEPROM\n"
    "                  ($0800-$1EFF) and the user vectors ($1FF0-$1FFF); the user\n"
    "                  EEPROM ($0020-$004F) is checked by its echo\n"
    "  verify FILE     the read-back alone\n"
    "  read --from ADDR --to ADDR [-o FILE]\n"
    "                  the chip's bytes as S1 records and an S9 end (standard output\n"
    "                  without -o); $0008-$0082 and $0280-$07FF are not read\n"
    "  check           load and start the test program KXTEST.s19 and see it echo\n"
    "  run FILE        load the program into RAM and start it\n"
    "  ports           the serial devices (ttyUSB, ttyACM, and ttyS with a UART), one\n"
    "                  a line: the /dev/serial/by-id and by-path names, the driver,\n"
    "                  the USB maker, product and serial number, whether you may\n"
    "                  open it (and if not, why), and the lock another program\n"
    "                  holds on it; nothing is opened.  Takes --json and --root\n"
    "\n"
    "Ports: a device path, a link made by eepgm-board, or sim / sim:FILE (a built-in\n"
    "board with its own EEPROM file; its switches and faults from EEPGM_BOARD).\n"
    "\n"
    "Options:\n"
    "  --port P              a board (several for burn, verify, check and run)\n"
    "  --wait SECONDS        how long each board may take to answer its reset (15)\n"
    "  --echo-timeout SECONDS\n"
    "                        how long the chip may take to echo each request (0.1;\n"
    "                        longer for an adapter that holds bytes back)\n"
    "  --reset METHOD        press each board's Reset from the adapter's modem line:\n"
    "                        dtr or rts (the line asserted holds Reset), !dtr or\n"
    "                        !rts (the line low holds it), each with :MS for the\n"
    "                        pulse (100); none (a hand presses it) by default.\n"
    "                        The open leaves the line at rest and clears HUPCL\n"
    "  --changed-only        burn: read each EEPROM cell of the file first, program\n"
    "                        only those that differ and read back those (bytes for\n"
    "                        I/O and RAM are sent as ever)\n"
    "  --no-verify           burn without the read-back\n"
    "  --accept-bad-checksum send a file whose checksums do not add up\n"
    "  --json                one JSON object a board on standard output\n"
    "  --root DIR            ports: read DIR/sys, DIR/dev, DIR/proc, DIR/var/lock\n"
    "                        and DIR/run/lock instead of the system's own\n"
    "  --trace FILE          every byte in and out with its time, as EEPGM_TRACE\n"
    "                        writes it: into FILE for one board, FILE.N for the\n"
    "                        Nth --port of several\n"
    "  --attach              run: then join the line to standard input and output\n"
    "                        (raw bytes; the end of input ends it, and Ctrl-] when\n"
    "                        standard input is a terminal)\n"
    "  -h, --help            this text\n"
    "\n"
    "Exit status: 0 every board done (and every byte verified), 1 a board failed\n"
    "or could not be opened, or the file was refused (nothing sent), 2 given up\n"
    "(SIGINT while the file is read or at a reset wait), 4 a bad command line,\n"
    "128+n ended by signal n.\n";

// Callers should look at `help` and `error` before the rest. When parseOptions throws, `options`
// keeps its defaults; when a later test fails, `options` is filled and `ports` may hold only the
// first few.
CommandLine parseCommandLine(const std::vector<std::string>& args, const char* board_words) {
  CommandLine line;
  for (const std::string& a : args)
    if (a == "-h" || a == "--help") {
      // Help wins over every mistake, as the words are searched before any is parsed: it works
      // without a command, and even where "-h" stands as another option's value.
      line.help = true;
      return line;
    }
  try {
    line.options = parseOptions(args);
    // The listing makes no board, so the built-in boards' words are not its
    // business.
    if (line.options.command == "ports") return line;
    for (const std::string& p : line.options.ports) {
      std::optional<PortWord> w = parsePortWord(p);
      if (!w)
        badCommandLine("--port " + p + ": a file for the board's EEPROM expected after \"sim:\"");
      // Each word is either added or ends the parse, so after success ports[i] belongs to
      // options.ports[i].
      line.ports.push_back(*w);
    }
    // The built-in boards' words are looked at before any board is made.
    board::Config config;
    // The default goes in before the board's words are applied, so portsClash is given the file
    // name that stands after them. This Config serves only these tests and is then dropped.
    config.eeprom_file = board::defaultEepromFile();
    if (board_words != nullptr) {
      std::string error;
      if (!board::applyOptions(config, board_words, error)) badCommandLine("EEPGM_BOARD: " + error);
    }
    // Needs the plain board's file as well as the ports: "sim" beside "sim:FILE" clashes when FILE
    // is that same file.
    if (std::string clash = portsClash(line.ports, config.eeprom_file); !clash.empty())
      badCommandLine(clash);
  } catch (const BadLine& bad) {
    line.error = bad.why;
  }
  return line;
}

}  // namespace eepgm::batch
