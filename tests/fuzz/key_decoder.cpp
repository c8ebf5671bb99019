// Terminal bytes to keys: any bytes, split into reads of any size and
// arriving at any times, give only keys the program knows ("" for none, one
// byte that is not NUL, or NUL and a scan code of the PC keyboard), readyAt() tells the
// truth about when a key is there, and nothing is left waiting once the ESC
// time-out has passed: a key typed a second later comes out as itself.
#include "platform/key_decoder.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/keys.h"
#include "platform/pc_keyboard.h"

namespace {

using eepgm::KeyDecoder;

[[noreturn]] void fail(const char* what, const std::string& key = "") {
  std::fprintf(stderr, "%s", what);
  for (char c : key) std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\n");
  std::abort();
}

// A scan code of the PC keyboard's table.
bool knownScan(int scan) {
  for (const eepgm::pc::KeyRow& row : eepgm::pc::table())
    for (uint16_t word : {row.normal, row.shift, row.ctrl, row.alt})
      if (word != 0 && (word & 0xff) == 0 && (word >> 8) == scan) return true;
  return false;
}

bool validKey(const std::string& k) {
  if (k.empty()) return true;
  if (k.size() == 1) return k[0] != '\0';
  return k.size() == 2 && k[0] == '\0' && knownScan(static_cast<unsigned char>(k[1]));
}

// Takes the next key at `now`, checking it against readyAt() first.
std::string take(KeyDecoder& d, double now) {
  bool ready = d.readyAt() <= now;
  std::string k = d.next(now);
  if (!validKey(k)) fail("not a key:", k);
  if (ready != !k.empty()) fail("readyAt() says otherwise for", k);
  return k;
}

// Time steps between reads: at once, as a terminal's one write split by the
// kernel, a typist's pace, and either side of the ESC time-out.
constexpr double kSteps[] = {0,
                             1e-4,
                             1e-3,
                             KeyDecoder::kEscTimeout - 1e-4,
                             KeyDecoder::kEscTimeout,
                             KeyDecoder::kEscTimeout + 1e-4,
                             0.2,
                             1.0};

// Keys typed after a pause, with what they must give.
struct Probe {
  const char* bytes;
  std::string key;
};
const Probe kProbes[] = {
    {"a", "a"},
    {"\r", "\r"},
    {"~", "~"},
    {"\x1b[A", eepgm::key::extended(eepgm::key::kUp)},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  KeyDecoder d;
  double now = 1000.0;
  std::size_t fed = 0, keys = 0;
  while (in.remaining_bytes() > 0) {
    // The control bytes come from the input's end, the terminal's bytes
    // from its front, so a seed of plain key bytes is read mostly as keys.
    uint8_t control = in.ConsumeIntegral<uint8_t>();
    now += kSteps[control & 7];
    std::string chunk = in.ConsumeBytesAsString(control >> 4);
    d.feed(chunk, now);
    fed += chunk.size();
    if (control & 8) {
      while (!take(d, now).empty()) ++keys;
    }
    if (keys > fed) fail("more keys than bytes");
  }
  // Everything typed has come out once the time-out has passed.
  now += 1.0;
  while (!take(d, now).empty())
    if (++keys > fed + 1) fail("more keys than bytes");
  if (d.readyAt() != std::numeric_limits<double>::infinity()) fail("a key is still due");

  const Probe& p = kProbes[size % (sizeof kProbes / sizeof kProbes[0])];
  d.feed(p.bytes, now);
  std::string got = take(d, now);
  if (got != p.key) fail("a key typed after a pause came out as", got);
  if (!take(d, now).empty()) fail("a key typed after a pause gave more than one key");
  return 0;
}
