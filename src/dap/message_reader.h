#pragma once
// The framing of the debug adapter's input: each message is a header
// section of "Name: value" lines, each ended by CR LF, an empty line, and a
// body of exactly Content-Length bytes (the JSON text).  Bytes come in
// chunks as the editor writes them; a message is handed out once all of it
// is here.  A broken frame is reported and skipped, and reading goes on
// after it, so that no input stops the adapter; what is kept in memory is
// bounded whatever comes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace eepgm::dap {

/// The longest header section taken, its empty line included.
inline constexpr std::size_t kMaxHeader = 4096;
/// The longest body taken; a longer one is skipped as it comes.
inline constexpr std::size_t kMaxBody = 4 << 20;

class MessageReader {
 public:
  struct Frame {
    std::string body;   // the body, when error is ""
    std::string error;  // else what was wrong with the frame
  };

  /// Takes the next bytes of the input.
  void feed(std::string_view bytes);
  /// The next whole message or broken frame, in input order, or nothing
  /// until more bytes come.
  std::optional<Frame> next();
  /// The bytes held for a message not yet whole.
  std::size_t held() const { return buffer_.size(); }

 private:
  enum class State { kHeader, kBody, kSkipBody, kSkipHeader };
  /// Reads the header section `h` (without its empty line): true with the
  /// body's length, else false with the reason.
  static bool contentLength(std::string_view h, std::size_t& length, std::string& why);

  State state_ = State::kHeader;
  std::string buffer_;
  std::size_t length_ = 0;  // kBody: the body's length; kSkipBody: what is left to skip
};

}  // namespace eepgm::dap
