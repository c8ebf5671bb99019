/*
 * Runs the whole program on a test machine, and supplies the script steps and S-record files that
 * tests share. The exit status comes back through a captured variable, which stays 0 if the
 * program never returns.
 */
#include "support/scenario.h"

#include "platform/console.h"
#include "platform/keys.h"
#include "shell/program.h"

namespace eepgm::test {

RunResult runProgram(TestMachine& m, Platform& pf, const std::string& tail) {
  int status = 0;
  RunResult r =
      runOn(m, pf, [&](Platform& p) { status = runEepgm(p, m.state, tail, m.offered_assembler); });
  r.status = status;
  return r;
}

RunResult runProgram(TestMachine& m, const std::string& tail) {
  return runProgram(m, *m.platform, tail);
}

std::string makeS19(unsigned address, unsigned count, unsigned first) {
  std::string out = "S00600004844521B\r\n";
  unsigned value = first;
  while (count > 0) {
    unsigned n = count > 16 ? 16 : count;
    // The count byte covers two address bytes, the data and the checksum. Four bytes from 0x55 at
    // 0x0800 sum to 0x169, so the checksum is 0x96.
    unsigned sum = n + 3 + (address >> 8) + (address & 0xFF);
    std::string line = "S1" + hexDigits(n + 3, 2) + hexDigits(address, 4);
    for (unsigned i = 0; i < n; ++i) {
      unsigned b = (value++) & 0xFF;
      sum += b;
      line += hexDigits(b, 2);
    }
    line += hexDigits(~sum & 0xFF, 2);
    out += line + "\r\n";
    address += n;
    count -= n;
  }
  return out + "S9030000FC\r\n";
}

void typeLine(Script& s, const std::string& text) {
  for (char c : text) s.key(key::plain(c));
  s.key("\r");
}

void quit(Script& s) {
  s.when(20, kMainMenuPrompt);
  s.key("\r");
  s.when(25, "Enter F10 to quit");
  // The length 2 keeps the leading NUL.
  s.key(std::string("\0D", 2));
}

void leaveHelp(Script& s, const std::string& text) {
  s.when(0, text);
  s.when(25, "Press any key to quit Help");
  s.key(" ");
}

}  // namespace eepgm::test
