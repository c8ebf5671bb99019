// The debug adapter's input on any bytes, taken in chunks as the adapter
// reads them: the frames that come out do not depend on where the chunks
// were cut, the bytes held stay within the reader's bounds, and every body
// is either refused by the JSON reader with a reason or read into a value
// that the writer writes as text the reader takes back unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dap/json.h"
#include "dap/message_reader.h"

namespace {

using eepgm::dap::MessageReader;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

std::vector<std::string> frames(std::string_view input, std::size_t chunk) {
  MessageReader r;
  std::vector<std::string> out;
  for (std::size_t at = 0; at < input.size(); at += chunk) {
    r.feed(input.substr(at, chunk));
    while (auto f = r.next()) out.push_back(f->error.empty() ? "B" + f->body : "E" + f->error);
    if (r.held() > eepgm::dap::kMaxHeader + eepgm::dap::kMaxBody + chunk) fail("held too much");
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte sets the size of the chunks that arrive, 1 to 256.
  const std::size_t chunk = static_cast<std::size_t>(data[0]) + 1;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<std::string> got = frames(input, chunk);
  if (got != frames(input, input.size() + 1)) fail("the frames depend on the chunks");
  for (const std::string& f : got) {
    if (f[0] != 'B') continue;
    const eepgm::dap::ParseResult r = eepgm::dap::parseJson(std::string_view(f).substr(1));
    if (!r.value) {
      if (r.error.empty()) fail("refused without a reason");
      continue;
    }
    const eepgm::dap::ParseResult back = eepgm::dap::parseJson(r.value->dump());
    if (!back.value) fail("the writer wrote text the reader refuses");
    // NaN cannot come from the reader; equality holds for all it reads.
    if (!(*back.value == *r.value)) fail("the round trip changed the value");
  }
  return 0;
}
