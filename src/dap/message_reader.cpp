#include "dap/message_reader.h"

#include <algorithm>
#include <cctype>

namespace eepgm::dap {

namespace {

constexpr std::string_view kEnd = "\r\n\r\n";

bool sameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

void MessageReader::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    if (state_ == State::kSkipBody) {
      const std::size_t n = std::min(length_, bytes.size());
      bytes.remove_prefix(n);
      length_ -= n;
      if (length_ == 0) state_ = State::kHeader;
      continue;
    }
    if (state_ == State::kSkipHeader) {
      // Looking for the end of an over-long header section: only its last
      // three bytes need be kept to see an end that spans two chunks.
      buffer_.append(bytes);
      bytes = {};
      const std::size_t end = buffer_.find(kEnd);
      if (end == std::string::npos) {
        if (buffer_.size() > 3) buffer_.erase(0, buffer_.size() - 3);
        return;
      }
      buffer_.erase(0, end + kEnd.size());
      state_ = State::kHeader;
      // What follows is the next frame's: take it as such.
      std::string rest;
      rest.swap(buffer_);
      feed(rest);
      return;
    }
    // Headers and bodies are held until next() takes them; a body beyond
    // its message waits in the buffer too, bounded by the frame it belongs to.
    buffer_.append(bytes);
    bytes = {};
  }
}

bool MessageReader::contentLength(std::string_view h, std::size_t& length, std::string& why) {
  bool found = false;
  while (!h.empty()) {
    const std::size_t eol = h.find("\r\n");
    const std::string_view line = h.substr(0, eol);
    h.remove_prefix(eol == std::string_view::npos ? h.size() : eol + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      why = "a header line without a colon";
      return false;
    }
    if (!sameWord(trimmed(line.substr(0, colon)), "Content-Length")) continue;
    const std::string_view v = trimmed(line.substr(colon + 1));
    if (found) {
      why = "Content-Length given twice";
      return false;
    }
    if (v.empty() || v.size() > 12 ||
        !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      why = "Content-Length is not a number: " + std::string(v.substr(0, 20));
      return false;
    }
    length = 0;
    for (char c : v) length = length * 10 + static_cast<std::size_t>(c - '0');
    found = true;
  }
  if (!found) why = "no Content-Length header";
  return found;
}

std::optional<MessageReader::Frame> MessageReader::next() {
  for (;;) {
    if (state_ == State::kSkipBody || state_ == State::kSkipHeader) {
      // Bytes that came in the same chunk as the broken frame's header.
      if (buffer_.empty()) return std::nullopt;
      std::string rest;
      rest.swap(buffer_);
      feed(rest);
      if (state_ != State::kHeader) return std::nullopt;
      continue;
    }
    if (state_ == State::kHeader) {
      const std::size_t end = buffer_.find(kEnd);
      if (end == std::string::npos || end + kEnd.size() > kMaxHeader) {
        if (end == std::string::npos && buffer_.size() < kMaxHeader) return std::nullopt;
        // No end of the header section within its bound: skip to the next
        // empty line, the start of whatever comes after it.
        Frame f{"", "a header section longer than " + std::to_string(kMaxHeader) + " bytes"};
        if (end != std::string::npos) {
          buffer_.erase(0, end + kEnd.size());
        } else {
          buffer_.erase(0, buffer_.size() - 3);
          state_ = State::kSkipHeader;
        }
        return f;
      }
      std::size_t length = 0;
      std::string why;
      const bool ok = contentLength(std::string_view(buffer_).substr(0, end), length, why);
      buffer_.erase(0, end + kEnd.size());
      if (!ok) return Frame{"", why};
      if (length > kMaxBody) {
        state_ = State::kSkipBody;
        length_ = length;
        return Frame{"", "a body of " + std::to_string(length) + " bytes, more than " +
                             std::to_string(kMaxBody) + " taken"};
      }
      state_ = State::kBody;
      length_ = length;
    }
    // kBody
    if (buffer_.size() < length_) return std::nullopt;
    Frame f{buffer_.substr(0, length_), ""};
    buffer_.erase(0, length_);
    state_ = State::kHeader;
    return f;
  }
}

}  // namespace eepgm::dap
