// The debug adapter's session on any input, framed as the adapter frames
// it: each frame, whole or broken, gets exactly one response until a
// disconnect ends the session, every message it writes is valid JSON that
// says what it is, and nothing the editor sends stops it.  The seeds launch
// the test fixtures' demo (tests/fuzz/corpus/dap_session, run from
// build-fuzz as bench/fuzz runs it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "dap/json.h"
#include "dap/message_reader.h"
#include "dap/session.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", what, message.c_str());
  std::abort();
}

// The run's own runtime folder, removed when the run ends.
std::string runtime_folder;

}  // namespace

// An attach to "sim" meets no eepgm the user runs: the built-in board's
// socket is looked for in an empty folder of the run's own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/eepgm-fuzz-dap-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 0;
  runtime_folder = folder;
  ::setenv("XDG_RUNTIME_DIR", folder, 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(runtime_folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = static_cast<std::size_t>(data[0]) + 1;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  long responses = 0;
  eepgm::dap::Session session([&](const eepgm::dap::Json& m) {
    const std::string text = m.dump();
    const eepgm::dap::ParseResult back = eepgm::dap::parseJson(text);
    if (!back.value) fail("the session wrote no JSON", text);
    const eepgm::dap::Json* type = back.value->find("type");
    if (type == nullptr || !type->isString()) fail("a message without its type", text);
    if (type->asString() == "response") {
      ++responses;
      const eepgm::dap::Json* ok = back.value->find("success");
      if (ok == nullptr || !ok->isBool()) fail("a response without success", text);
      if (!ok->asBool() && back.value->find("message") == nullptr)
        fail("an error response that names no fault", text);
    } else if (type->asString() != "event") {
      fail("neither a response nor an event", text);
    }
  });
  eepgm::dap::MessageReader reader;
  long frames = 0;
  for (std::size_t at = 0; at < input.size() && !session.ended(); at += chunk) {
    reader.feed(input.substr(at, chunk));
    while (!session.ended()) {
      auto frame = reader.next();
      if (!frame) break;
      ++frames;
      if (frame->error.empty())
        session.handle(frame->body);
      else
        session.badFrame(frame->error);
      session.poll();
      if (responses != frames) fail("a frame without exactly one response", frame->body);
    }
  }
  return 0;
}
