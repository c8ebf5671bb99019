/*
 * Builds the notice's 22 lines in memory, with the version and the serial destination filled in,
 * prints them one under another on a cleared screen, and holds them there until a key is pressed.
 */
#include "shell/notice.h"

#include <string>
#include <vector>

#include "platform/console.h"

namespace eepgm {

void startupNotice(Console con, const Serial& serial, const std::string& version,
                   std::string& lastkey) {
  // The serial description is cut to 56 characters: with the 14 of its label and the margin of 10
  // added when printing, that row is at most 80 wide.
  std::vector<std::string> lines = {
      "EEPGM.EXE V" + version,
      "",
      "      THE PROGRAMMING TOOL FOR THE MC68HC805B6",
      "",
      "",
      "Burns the chip's EEPROM from S-record files through its bootstrap",
      "ROM, loads and runs programs in its RAM, reads its memory back,",
      "and is a serial terminal to the program running in it.",
      "",
      "It also runs your assembler, shows the listing, and keeps its",
      "settings in config.KX in this folder.",
      "",
      "COM1 goes to: " + serial.describe().substr(0, 56),
      "Set EEPGM_COM1 to a serial device to use a real board.",
      "",
      "Every command is one key at the main menu; ? shows help there.",
      "ESC gives up where the screen offers it, and clears a typed line.",
      "To leave the program, press Return at the main menu, then F10.",
      "",
      "",
      "",
      "",
  };
  // Line 1 stands on row 2; the 22 lines end on row 23.
  Screen& s = con.screen;
  s.clear();
  // Column 21 applies to the first line alone: with the margin its text begins at column 31, that
  // of the later lines at 11.
  s.locate(2, 21);
  for (const std::string& line : lines) s.printLine(std::string(10, ' ') + line);
  pressAnyKey(con, lastkey);
}

}  // namespace eepgm
