#pragma once
// The batch programmer's command line and port words, taken apart without
// running anything: the options, or why the line is bad.

#include <string>
#include <vector>

#include "batch/board_line.h"
#include "link/bootstrap.h"
#include "platform/modem_lines.h"

namespace eepgm::batch {

/// How long each board may take to answer its reset, unless --wait says.
inline constexpr double kDefaultWait = 15;

/// The text of --help.
extern const char* const kUsage;

/// What the command line asks for.
struct Options {
  std::string command;
  std::string file;
  std::vector<std::string> ports;
  double wait = kDefaultWait;
  /// How long the chip may take to echo each request.
  double echo_timeout = bootstrap::kEchoTimeout;
  bool verify = true;
  bool json = false;
  bool accept_bad_checksum = false;
  bool attach = false;
  long from = -1;
  long to = -1;
  std::string out;
  std::string trace;
  std::string root;           // ports: the folder the system's trees are read under
  ResetMethod reset;          // how every device's board is reset from the line
  bool changed_only = false;  // burn: program only the EEPROM cells that differ
};

/// A command line taken apart.
struct CommandLine {
  bool help = false;  // -h or --help: print kUsage, do nothing else
  std::string error;  // why the line is bad ("" when it is not)
  Options options;
  std::vector<PortWord> ports;  // the --port words, in their order
};

/// Takes `args` (the arguments after the program's name) apart, with
/// `board_words` (EEPGM_BOARD's value, or nullptr) for the built-in boards:
/// every option and its value, the --port words and whether they clash.
/// Opens, makes and sends nothing.
CommandLine parseCommandLine(const std::vector<std::string>& args, const char* board_words);

}  // namespace eepgm::batch
