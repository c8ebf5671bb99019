// The framing of the adapter's input: whole messages out of chunks cut
// anywhere, and every broken frame reported and read past.

#include "dap/message_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace eepgm::dap {
namespace {

std::string frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

/// Feeds `input` in chunks of `chunk` bytes; what came out, in order
/// ("error: ..." for a broken frame).
std::vector<std::string> readAll(const std::string& input, std::size_t chunk) {
  MessageReader r;
  std::vector<std::string> out;
  for (std::size_t at = 0; at < input.size(); at += chunk) {
    r.feed(std::string_view(input).substr(at, chunk));
    while (auto f = r.next()) out.push_back(f->error.empty() ? f->body : "error: " + f->error);
  }
  return out;
}

TEST(DapMessageReader, TakesMessagesHoweverTheyAreCutAndReadsPastBrokenFrames) {
  const std::string input =
      frame("{\"a\":1}") +
      "content-length:2\r\nContent-Type: x\r\n\r\n[]" +  // any case, other headers
      "Content-Length: 12x\r\n\r\n" + "Content-Type: a\r\n\r\n" + "no colon\r\n\r\n" +
      "Content-Length: 1\r\nContent-Length: 1\r\n\r\n" + frame("") + frame("{}");
  const std::vector<std::string> want = {
      "{\"a\":1}",
      "[]",
      "error: Content-Length is not a number: 12x",
      "error: no Content-Length header",
      "error: a header line without a colon",
      "error: Content-Length given twice",
      "",
      "{}",
  };
  for (std::size_t chunk : {1u, 3u, 7u, 4096u}) EXPECT_EQ(readAll(input, chunk), want) << chunk;
}

TEST(DapMessageReader, HoldsNoMoreThanItsBoundsAndSkipsWhatIsBeyondThem) {
  // A header that never ends, then a body too big to take: both are
  // skipped without holding them, and the message after each is read.
  const std::string endless(3 * kMaxHeader, 'h');
  const std::string big = "Content-Length: " + std::to_string(kMaxBody + 1) + "\r\n\r\n" +
                          std::string(kMaxBody + 1, 'x');
  const std::string input = endless + "\r\n\r\n" + frame("1") + big + frame("2");
  MessageReader r;
  std::vector<std::string> out;
  std::size_t most = 0;
  for (std::size_t at = 0; at < input.size(); at += 4096) {
    r.feed(std::string_view(input).substr(at, 4096));
    while (auto f = r.next()) out.push_back(f->error.empty() ? f->body : "error: " + f->error);
    most = std::max(most, r.held());
  }
  EXPECT_EQ(out, (std::vector<std::string>{
                     "error: a header section longer than 4096 bytes", "1",
                     "error: a body of 4194305 bytes, more than 4194304 taken", "2"}));
  EXPECT_LT(most, kMaxHeader + 4096);
}

}  // namespace
}  // namespace eepgm::dap
