// The framing of the control channel's requests on any bytes, taken in
// chunks as the board reads them: the board waits for more only while no
// newline has come and the line is within the bound; what it decides when
// it stops reading is what the whole input gives once the peer has ended
// (the chunks make no difference); a command is one line of at most
// kMaxControlRequest bytes, without its newline and a CR before it; and a
// longer line is refused however it ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/chunked_input.h"
#include "host/control_channel.h"

namespace {

using eepgm::frameRequest;
using eepgm::kMaxControlRequest;
using eepgm::RequestFrame;
using Kind = RequestFrame::Kind;

[[noreturn]] void fail(const char* what, std::string_view bytes) {
  std::fprintf(stderr, "%s (%zu bytes)\n", what, bytes.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [chunk, input] = eepgm::fuzz::chunkedInput(data, size);
  if (chunk == 0) return 0;

  const std::size_t eol = input.find('\n');
  const std::string_view line = input.substr(0, eol);
  const bool too_long = line.size() > kMaxControlRequest;

  // As the board reads: chunk by chunk until a decision, else to the end.
  std::string got;
  RequestFrame frame;
  for (std::size_t at = 0; at < input.size(); at += chunk) {
    got.append(input.substr(at, chunk));
    frame = frameRequest(got, false);
    if (frame.kind != Kind::kMore) break;
    if (got.find('\n') != std::string::npos || got.size() > kMaxControlRequest)
      fail("more was waited for after a newline or past the bound", input);
  }
  if (frame.kind == Kind::kMore) frame = frameRequest(got, true);
  if (frame.kind == Kind::kMore) fail("more was waited for from an ended peer", input);

  const RequestFrame whole = frameRequest(input, true);
  if (frame.kind != whole.kind || frame.command != whole.command)
    fail("the chunks changed the request", input);
  switch (frame.kind) {
    case Kind::kTooLong:
      if (!too_long) fail("a line within the bound was refused", input);
      break;
    case Kind::kNothing:
      if (!input.empty()) fail("bytes were taken for nothing", input);
      break;
    case Kind::kCommand: {
      if (too_long) fail("a line past the bound was taken", input);
      std::string_view expect = line;
      if (!expect.empty() && expect.back() == '\r') expect.remove_suffix(1);
      if (frame.command != expect) fail("the command is not the line", input);
      break;
    }
    case Kind::kMore:
      break;
  }
  return 0;
}
