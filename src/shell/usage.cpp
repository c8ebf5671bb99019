/*
 * Sorts the program's arguments into a request for help, a request for the version, a refused
 * option or a list of plain words, and builds the texts that go with the first three. Nothing is
 * printed here and no state is kept between calls: results go back by value, and whether a name is
 * a file is asked through a function the caller passes in. The test for a burnable name is shared,
 * so that the parser and the error text agree on which dashed arguments could have been files.
 */
#include "shell/usage.h"

#include "chip/text.h"

namespace eepgm {

namespace {

// A name the command-line burn takes: it holds ".s19" or ".hex" in any
// letter case.
bool burnsAsFile(const std::string& arg) {
  // runEepgm looks for the same two endings in its capitalised tail, so a change here has to be
  // made there too.
  const std::string caps = upper(arg);
  // A match anywhere counts, not just at the end: "old.s19.bak" passes.
  return caps.find(".S19") != std::string::npos || caps.find(".HEX") != std::string::npos;
}

}  // namespace

// The first argument that settles the matter ends the scan and drops the words gathered so far:
// "prog.s19 --help" yields kHelp with no words.
CommandLineRead readCommandLine(const std::vector<std::string>& args,
                                const std::function<bool(const std::string&)>& is_file) {
  CommandLineRead read;
  // Once cleared this stays cleared, so a second "--" is kept as a word.
  bool options = true;
  for (const std::string& arg : args) {
    if (options && arg == "--") {
      options = false;
      continue;
    }
    // An empty argument is kept as a word, while a lone "-" gets in here and is refused.
    if (options && !arg.empty() && arg[0] == '-') {
      if (arg == "--help" || arg == "-h") return {CommandLine::kHelp, "", {}};
      if (arg == "--version") return {CommandLine::kVersion, "", {}};
      // The name is tested first, so is_file is asked only about burnable names. "-x.s19" falls
      // through to the words when that file is there; otherwise it is handed back as the bad
      // option.
      if (!burnsAsFile(arg) || !is_file(arg)) return {CommandLine::kBadOption, arg, {}};
    }
    read.words.push_back(arg);
  }
  return read;
}

std::string badOptionText(const std::string& option) {
  std::string text = "eepgm: unknown option " + option + "\n";
  // The parser refuses a burnable name only after is_file said no, which is what makes the added
  // line true.
  if (burnsAsFile(option))
    text += "eepgm: nor is it a file here; after \"--\" every name is a file: eepgm -- " + option +
            "\n";
  return text;
}

// The raw string is output exactly as laid out, line breaks and columns included. Its exit
// statuses repeat the constants of exit_status in program.h, where 1 stands for both kBurnFailed
// and kNotSaved; keep the two in step.
std::string usageText() {
  return R"(usage: eepgm              the menu, on an 80x25 text screen
       eepgm FILE.s19     burn FILE into the chip's EEPROM at once and end
       eepgm -- FILE.s19  the same; FILE may start with "-"
       eepgm --help | --version

eepgm burns the MC68HC805B6's EEPROM from S-record files through its
bootstrap ROM, loads and runs programs in its RAM, dumps its memory and is a
terminal to it.  A name that holds ".s19" or ".hex" (in any letter case)
starts the command-line burn, which reads and writes no settings.  Options
end at "--"; before it, a name that starts with "-" is burnt when such a
file is there, and refused as an unknown option when not.

The settings are kept in config.KX in the folder eepgm is started in, read
at start-up and written when you leave with Return and F10; change them with
menu 7 (utilities and DOS window).  The help file eepgm.hlp and the board
check's KXTEST.s19 come from the installed share/eepgm/ when the folders of
the settings and the start folder have none.

What config.KX has no line for is in your own settings file,
$XDG_CONFIG_HOME/eepgm/eepgm.conf (else ~/.config/eepgm/eepgm.conf), one
key=value a line ("#" starts a comment):
  com1=PORT       where COM1 goes when EEPGM_COM1 is not set (a
                  /dev/serial/by-id name finds the same adapter every time)
  reset=METHOD    none, dtr, rts, !dtr or !rts, with :MS for the pulse
                  (the line that holds the board's Reset; the reset wait and
                  F12 in the terminal press it)
  log=FILE        the terminal's log when EEPGM_LOG is not set; auto: a file
                  of each session's own in $XDG_STATE_HOME/eepgm/log
  terminal-keys=on  F6, F7, F8 in the terminal switch the hex view, the log
                  and timestamps (off: they go to the chip)
  reconnect=on    the terminal waits for a port that goes away
A line the program cannot take is named with its number on standard error,
and the rest of the file still counts.

Environment:
  EEPGM_COM1      where COM1 goes: "sim" is the built-in simulated board; a
                  device path (/dev/ttyUSB0, a pty) is a real port; unset,
                  com1= of your settings file, else the built-in board
  EEPGM_BOARD     the built-in board's switches, timing and faults, words
                  separated by commas (eepgm-board --help lists them)
  EEPGM_TRACE     a file to which every byte in and out of COM1 is appended
  EEPGM_LOG       the terminal's log: every byte received, as it came
  EEPGM_DRIVE_X   the folder that the drive X: stands for (else the root)

Exit status:
  0    done: ended by F10, or the burn finished and every byte verified
  1    the burn failed: a time-out, a wrong echo, bytes that did not verify,
       a file refused before anything was sent; or the menu was left with
       F10 although the settings could not be saved
  2    given up by the user: ESC, or a confirmation declined
  3    a failure the program could not go on from, reported on the screen
  4    could not start: no terminal, an unusable TERM, a bad option, a bad
       EEPGM_BOARD word
  128+n  ended by signal n, the terminal given back
)";
}

std::string versionText(const std::string& version) { return "eepgm " + version + "\n"; }

}  // namespace eepgm
