// The memory dump with any answer typed for its first page and any keys at
// its page prompts: it only ever reads the chip (every request is a read of
// a page from 0 to 1F, and every cell above the I/O registers holds
// afterwards what it held before), the pages come in order, and it returns
// or uses up its keys.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chip/memory_map.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "shell/bootstrap_commands.h"
#include "support/scenario.h"

namespace {

using namespace eepgm;

constexpr uint8_t kLastPage = 0x1F;
constexpr uint8_t kReadOnly = 0xFF;
constexpr std::size_t kFirstMemory = 0x20;

[[noreturn]] void fail(const test::TestMachine& m, const std::string& what) {
  std::fprintf(stderr, "%s\n%s", what.c_str(), m.screenDump().c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  test::TestMachine m;
  // The keys at the page prompts come from the input's end, the typed
  // answer from its front.
  const int prompts = in.ConsumeIntegralInRange(0, 3);
  std::string after;
  for (int i = 0; i < prompts; ++i) after += in.ConsumeBool() ? key::kEsc : ' ';
  for (uint8_t b : in.ConsumeBytes<uint8_t>(16))
    m.script.key(b == 0 ? key::extended(key::kLeft) : key::plain(static_cast<char>(b)));
  m.script.key(key::plain(key::kEnter));
  for (char k : after) {
    m.script.when(25, "Press any key");
    m.script.key(key::plain(k));
  }

  std::array<uint8_t, chip::kAddressSpace> before;
  for (std::size_t a = 0; a < before.size(); ++a)
    before[a] = m.board->peek(static_cast<uint16_t>(a));
  test::RunResult r;
  try {
    r = test::runRoutine(m, dumpCommand);
  } catch (const DosError& e) {
    fail(m, std::string("error ") + std::to_string(e.number()) + ": " + e.what());
  }
  if (!r.ended && r.why != "the script has ended" &&
      r.why.find("waiting for row") == std::string::npos)
    fail(m, r.why);

  const std::string& wire = m.board->wireFromPc();
  if (wire.size() % 3 != 0) fail(m, "a request cut short");
  int last_page = -1;
  for (std::size_t i = 0; i < wire.size(); i += 3) {
    auto page = static_cast<uint8_t>(wire[i]);
    if (page > kLastPage) fail(m, "a request beyond the chip's pages");
    if (static_cast<uint8_t>(wire[i + 2]) != kReadOnly) fail(m, "a request that writes");
    if (page < last_page) fail(m, "the pages went back");
    last_page = page;
  }
  // The I/O registers change with the line and the reset; every cell above
  // them keeps its contents.
  for (std::size_t a = kFirstMemory; a < before.size(); ++a)
    if (m.board->peek(static_cast<uint16_t>(a)) != before[a]) fail(m, "the dump changed a cell");
  return 0;
}
