// eepgm-batch's command line and port words from any bytes: the arguments
// are the input split at NUL bytes; a first argument "EEPGM_BOARD=WORDS"
// is the built-in boards' words instead.
//
// - Taking the line apart never throws and never runs anything.
// - Help is asked for exactly when an argument is -h or --help.
// - A line taken without an error names a known command, at least one port
//   (each word as given), a file exactly for burn, verify and run, a wait
//   above 0 and at most a day, and for read one port and a range within
//   the chip's 0000 to 1FFF.
// - The same line is taken apart the same way twice.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/command_line.h"

namespace {

using eepgm::batch::CommandLine;
using eepgm::batch::parseCommandLine;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  for (std::size_t at = 0; at <= input.size();) {
    std::size_t end = input.find('\0', at);
    if (end == std::string::npos) end = input.size();
    args.push_back(input.substr(at, end - at));
    at = end + 1;
  }
  std::string words;
  bool has_words = false;
  constexpr std::string_view kWords = "EEPGM_BOARD=";
  if (!args.empty() && args[0].rfind(kWords, 0) == 0) {
    words = args[0].substr(kWords.size());
    has_words = true;
    args.erase(args.begin());
  }
  const char* board = has_words ? words.c_str() : nullptr;

  CommandLine line = parseCommandLine(args, board);
  bool asks_help = false;
  for (const std::string& a : args) asks_help = asks_help || a == "-h" || a == "--help";
  if (line.help != asks_help) fail("help taken wrongly");
  if (line.help) return 0;

  const CommandLine again = parseCommandLine(args, board);
  if (again.error != line.error || again.ports.size() != line.ports.size())
    fail("the same line was taken apart two ways");
  if (!line.error.empty()) return 0;

  const eepgm::batch::Options& o = line.options;
  // The port listing talks to no board: it takes none.
  if (o.command == "ports") {
    if (!o.ports.empty() || !line.ports.empty() || !o.file.empty())
      fail("ports took a board or a file");
    return 0;
  }
  const bool known = o.command == "burn" || o.command == "verify" || o.command == "read" ||
                     o.command == "check" || o.command == "run";
  if (!known) fail("an unknown command was taken: " + o.command);
  if (!(o.echo_timeout > 0) || o.echo_timeout > 60) fail("an echo time-out out of range was taken");
  if (o.changed_only && o.command != "burn") fail("--changed-only taken for " + o.command);
  if (o.ports.empty() || line.ports.size() != o.ports.size()) fail("the ports were not all taken");
  for (std::size_t i = 0; i < o.ports.size(); ++i)
    if (line.ports[i].text != o.ports[i]) fail("a port word changed: " + o.ports[i]);
  const bool takes_file = o.command == "burn" || o.command == "verify" || o.command == "run";
  if (takes_file == o.file.empty()) fail("a file where none belongs, or none where one does");
  if (!(o.wait > 0) || o.wait > 86400) fail("a wait out of range was taken");
  if (o.command == "read") {
    if (o.ports.size() != 1) fail("read took several boards");
    if (o.from < 0 || o.to > 0x1FFF || o.from > o.to) fail("read took a range out of the chip");
  } else if (o.from >= 0 || o.to >= 0) {
    fail("--from or --to taken for " + o.command);
  }
  return 0;
}
