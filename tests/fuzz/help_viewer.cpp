// The help viewer reading a help file of any bytes, driven by any keys
// (Page Up, ESC and others): it returns or uses up its keys, never waits on
// anything but a key, never asks for a key without its prompt on row 25 and
// never moves the cursor off the screen.
#include "tools/help_viewer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/errors.h"
#include "platform/keys.h"
#include "support/scenario.h"

namespace {

using namespace eepgm;

// Keys by a control byte's low three bits: Page Up most often, so that the
// viewer walks back through its pages.
std::string keyOf(uint8_t b) {
  switch (b & 7) {
    case 0:
    case 1:
    case 2:
      return key::extended(key::kPageUp);
    case 3:
      return key::plain(key::kEsc);
    case 4:
      return " ";
    case 5:
      return key::plain(key::kEnter);
    case 6:
      return key::extended(key::kPageDown);
    default:
      return "q";
  }
}

[[noreturn]] void fail(const test::TestMachine& m, const std::string& what) {
  std::fprintf(stderr, "%s\n%s", what.c_str(), m.screenDump().c_str());
  std::abort();
}

void checkCursor(const test::TestMachine& m) {
  const Screen& s = m.screen;
  if (s.row() < 1 || s.row() > Screen::kRows || s.col() < 1 || s.col() > Screen::kCols)
    fail(m, "the cursor is off the screen");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // The section and the keys come from the input's end, so a help file
  // given as a seed keeps its body.
  const int section = in.ConsumeIntegralInRange(0, 9);
  const int keys = in.ConsumeIntegralInRange(0, 31);
  test::TestMachine m;
  // The viewer may end before it has taken every key.
  m.script.checks_may_remain = true;
  for (int i = 0; i < keys && in.remaining_bytes() > 0; ++i) {
    m.script.check([&m] {
      checkCursor(m);
      if (m.screen.rowText(Screen::kRows).find("Press any key") == std::string::npos)
        fail(m, "a key is asked for without the prompt on row 25");
    });
    m.script.key(keyOf(in.ConsumeIntegral<uint8_t>()));
  }
  m.writeFile("eepgm.hlp", in.ConsumeRemainingBytesAsString());

  test::RunResult r;
  try {
    r = test::runRoutine(m, [section](Platform& pf, State& st) {
      helpViewer(consoleOf(pf), pf.files, pf.commands, st.settings.help_directory, st.lastkey,
                 section);
    });
  } catch (const DosError& e) {
    fail(m, std::string("error ") + std::to_string(e.number()) + ": " + e.what());
  }
  if (!r.ended && r.why != "the script has ended") fail(m, r.why);
  checkCursor(m);
  return 0;
}
