// The listing browser reading a listing of any bytes, driven by any keys
// (ESC, Page Up and others): it returns or uses up its keys, never asks
// for a key without its prompt on row 25, never shows a tab and never
// moves the cursor off the screen.
#include "tools/listing_browser.h"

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

std::string keyOf(uint8_t b) {
  switch (b & 3) {
    case 0:
      return key::extended(key::kPageUp);
    case 1:
      return key::plain(key::kEsc);
    case 2:
      return " ";
    default:
      return key::plain(key::kEnter);
  }
}

[[noreturn]] void fail(const test::TestMachine& m, const std::string& what) {
  std::fprintf(stderr, "%s\n%s", what.c_str(), m.screenDump().c_str());
  std::abort();
}

void checkScreen(const test::TestMachine& m) {
  const Screen& s = m.screen;
  if (s.row() < 1 || s.row() > Screen::kRows || s.col() < 1 || s.col() > Screen::kCols)
    fail(m, "the cursor is off the screen");
  for (int r = 1; r <= Screen::kRows; ++r)
    if (s.rowText(r).find('\t') != std::string::npos) fail(m, "a tab on the screen");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // The keys come from the input's end, so a listing given as a seed keeps
  // its lines.
  const int keys = in.ConsumeIntegralInRange(0, 15);
  test::TestMachine m;
  // The viewer may end before it has taken every key.
  m.script.checks_may_remain = true;
  for (int i = 0; i < keys && in.remaining_bytes() > 0; ++i) {
    m.script.check([&m] {
      checkScreen(m);
      if (m.screen.rowText(Screen::kRows).find("Press any key") == std::string::npos)
        fail(m, "a key is asked for without the prompt on row 25");
    });
    m.script.key(keyOf(in.ConsumeIntegral<uint8_t>()));
  }
  m.writeFile("list", in.ConsumeRemainingBytesAsString());

  test::RunResult r;
  try {
    r = test::runRoutine(
        m, [](Platform& pf, State& st) { listingBrowser(consoleOf(pf), pf.files, st); });
  } catch (const DosError& e) {
    fail(m, std::string("error ") + std::to_string(e.number()) + ": " + e.what());
  }
  if (!r.ended && r.why != "the script has ended") fail(m, r.why);
  checkScreen(m);
  return 0;
}
