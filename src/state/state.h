#pragma once
// The program's shared variables, under the names its routines use for them.
// One State lives for the whole run and is passed down by reference.

#include <string>

#include "state/version.h"

namespace eepgm {

/// The seven settings of the configuration file.
struct Settings {
  std::string subdir;          // the data directory, normally ending in "\"
  std::string lastused;        // the file chosen last, as typed
  std::string wp;              // the editor command
  std::string display;         // the listing display command; empty: browser
  std::string assembler;       // the assembler command
  std::string help_directory;  // where eepgm.hlp is, normally ending in "\"
  std::string br;              // the terminal's line parameters
};

/// What the terminal keeps of what the chip says, and how it takes a port
/// that goes away, as the user's settings file and the environment ask
/// (all off unless asked for).
struct TerminalCapture {
  /// The log of every byte received: "" none, "auto" a file named by the
  /// session's start and the port in `log_folder`, else a host path.
  std::string log;
  /// F6, F7 and F8 switch the hex view, the log and the timestamps; without
  /// it they are the chip's keys.
  bool keys = false;
  /// A port that goes away in the terminal is waited for until it is back.
  bool reconnect = false;
  /// The port as an automatic log's name gives it ("ttyUSB0", "sim").
  std::string port_name = "sim";
  /// The host folder automatic logs go in.
  std::string log_folder;
};

struct State {
  std::string version = kProgramVersion;
  std::string config_file = "config.KX";
  /// The configuration file's bytes as start-up read them, so that F10 can
  /// tell when another program has written it since.
  std::string config_as_read;
  Settings settings;
  /// The chosen file name, or the single ESC character after a give-up.
  std::string curfile;
  /// The last key a prompt or key poll read.
  std::string lastkey;
  /// The routine that last recorded its name; read by the error handler.
  std::string modname;
  // The terminal's offered and typed line parameters and its port text.
  std::string curparams;
  std::string newparams;
  std::string portspec;
  TerminalCapture capture;

  bool gaveUp() const { return curfile == "\x1b"; }
  void giveUp() { curfile = "\x1b"; }
};

}  // namespace eepgm
