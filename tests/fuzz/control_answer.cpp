// The control client's reading of a board's answer, on any bytes up to the
// most an answer may have: it is "ok" with the rest as the output, "error:"
// with a reason on one line, or no answer with a reason; and the answer a
// board would send for what was read reads back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/control_channel.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= eepgm::kMaxControlAnswer) return 0;  // the client reads no more
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  eepgm::ControlReply reply;
  std::string error;
  if (!eepgm::readControlAnswer(answer, reply, error)) {
    if (error.empty()) fail("no answer, and no reason");
    if (answer.starts_with("ok\n") || answer == "ok" || answer.starts_with("error: "))
      fail("an answer was not read");
    return 0;
  }
  if (reply.ok && !answer.starts_with("ok")) fail("ok read from what is no ok");
  if (reply.ok && reply.text != answer.substr(std::min(answer.size(), std::size_t{3})))
    fail("the output is not the rest of the answer");
  if (!reply.ok && reply.text.find('\n') != std::string::npos) fail("a reason of two lines");

  // What a board would send for this reply, read again.
  const std::string sent = eepgm::controlAnswer(reply);
  if (sent.size() > eepgm::kMaxControlAnswer) fail("an answer past the bound was made");
  eepgm::ControlReply again;
  if (!eepgm::readControlAnswer(sent, again, error)) fail("a board's answer was not read");
  if (again.ok != reply.ok) fail("the answer changed its kind");
  if (!reply.ok && again.text != reply.text) fail("the reason changed");
  if (reply.ok && again.text != reply.text && again.text != reply.text + "\n")
    fail("the output changed");
  if (eepgm::controlAnswer(again) != sent) fail("the answer is not stable");
  return 0;
}
