#include "platform/key_decoder.h"

#include <cstdint>

#include "platform/cp437.h"
#include "platform/keys.h"

namespace eepgm {
namespace {

constexpr char kEsc = 0x1b;
// An unfinished sequence longer than this is not a key; it is dropped so
// that input cannot pile up behind it.
constexpr std::size_t kMaxSequence = 64;

uint8_t at(std::string_view b, std::size_t i) { return static_cast<uint8_t>(b[i]); }

bool isParam(uint8_t c) { return c >= 0x30 && c <= 0x3f; }
bool isIntermediate(uint8_t c) { return c >= 0x20 && c <= 0x2f; }
bool isFinal(uint8_t c) { return c >= 0x40 && c <= 0x7e; }

/// The first number of a parameter text ("15;5" gives 15), or 1 when the
/// text starts with none; -1 for a private form ("<0;3;4", "?1").
int firstParam(std::string_view params) {
  if (!params.empty() && (params[0] < '0' || params[0] > ';')) return -1;
  int n = 0;
  bool any = false;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    any = true;
    if (n > 10000) return -1;
  }
  return any ? n : 1;
}

/// The cursor key a CSI or SS3 sequence ends in (small letters: rxvt with
/// Shift), or "" for another final byte.
std::string cursorKey(char final_byte) {
  switch (final_byte) {
    case 'A':
    case 'a':
      return key::extended(key::kUp);
    case 'B':
    case 'b':
      return key::extended(key::kDown);
    case 'C':
    case 'c':
      return key::extended(key::kRight);
    case 'D':
    case 'd':
      return key::extended(key::kLeft);
    case 'H':
      return key::extended(key::kHome);
    case 'F':
      return key::extended(key::kEnd);
    default:
      return "";
  }
}

/// The key of a CSI sequence: its parameters and final byte.  "" for one
/// that is no key.
std::string csiKey(std::string_view params, char final_byte) {
  int p = firstParam(params);
  if (p < 0) return "";
  if (std::string k = cursorKey(final_byte); !k.empty()) return k;
  switch (final_byte) {
    case 'Z':
      return key::extended(15);  // Shift-Tab, as DOS gives it
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // With a first parameter other than 1 an "R" is a cursor report.
      if (p != 1) return "";
      return key::extended(key::kF1 + (final_byte - 'P'));
    case '~':
    case '^':  // rxvt: with Ctrl
    case '$':  // rxvt: with Shift
    case '@':  // rxvt: with Ctrl and Shift
      switch (p) {
        case 1:
        case 7:
          return key::extended(key::kHome);
        case 2:
          return key::extended(key::kInsert);
        case 3:
          return key::extended(key::kDelete);
        case 4:
        case 8:
          return key::extended(key::kEnd);
        case 5:
          return key::extended(key::kPageUp);
        case 6:
          return key::extended(key::kPageDown);
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
          return key::extended(key::kF1 + (p - 11));
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
          return key::extended(key::kF1 + 5 + (p - 17));
        case 23:
          return key::extended(key::kF11);
        case 24:
          return key::extended(key::kF12);
        default:
          return "";  // Shifted function keys, paste markers, ...
      }
    default:
      return "";
  }
}

/// The key of an SS3 sequence (ESC O and one byte): cursor keys, F1-F4 and
/// the keypad in application mode.
std::string ss3Key(char final_byte) {
  if (std::string k = cursorKey(final_byte); !k.empty()) return k;
  switch (final_byte) {
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return key::extended(key::kF1 + (final_byte - 'P'));
    case 'M':
      return key::plain(key::kEnter);
    case 'X':
      return "=";
    default:
      // The keypad's "*+,-./" and digits: ESC O j to ESC O y.
      if (final_byte >= 'j' && final_byte <= 'y') return key::plain(final_byte - 'j' + '*');
      return "";
  }
}

/// The length a UTF-8 sequence announces by its first byte, or 0 for a
/// byte that cannot start one.
std::size_t utf8Length(uint8_t lead) {
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

/// True when `c` may stand at place `i` (1 to 3) of a sequence led by
/// `lead`; the second byte also rules out overlong forms, surrogates and
/// characters past U+10FFFF.
bool utf8Continues(uint8_t lead, std::size_t i, uint8_t c) {
  if (c < 0x80 || c > 0xbf) return false;
  if (i != 1) return true;
  if (lead == 0xe0) return c >= 0xa0;
  if (lead == 0xed) return c < 0xa0;
  if (lead == 0xf0) return c >= 0x90;
  if (lead == 0xf4) return c < 0x90;
  return true;
}

}  // namespace

KeyDecoder::Parse KeyDecoder::parse(std::string_view b, std::size_t& length,
                                    std::string& key) const {
  key.clear();
  const uint8_t c = at(b, 0);
  length = 1;

  if (c == kEsc) {
    if (b.size() == 1) return Parse::kIncomplete;
    const uint8_t kind = at(b, 1);
    if (kind != '[' && kind != 'O') {
      // ESC before anything else (Alt and a key) is the ESC key; the byte
      // after it is decoded on its own.
      key = key::plain(key::kEsc);
      return Parse::kKey;
    }
    std::size_t i = 2;
    // A byte that cannot go on with the sequence ends it: what came so far
    // is dropped and the byte is decoded afresh.
    auto broken = [&](std::size_t where) {
      length = where;
      return Parse::kSkip;
    };
    if (kind == '[') {
      if (b.size() <= i) return Parse::kIncomplete;
      if (at(b, i) == '[') {
        // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
        if (b.size() <= 3) return Parse::kIncomplete;
        const uint8_t f = at(b, 3);
        if (!isFinal(f)) return broken(3);
        length = 4;
        if (f >= 'A' && f <= 'E') {
          key = key::extended(key::kF1 + (f - 'A'));
          return Parse::kKey;
        }
        return Parse::kSkip;
      }
      if (at(b, i) == 'M') {
        // An X10 mouse report: ESC [ M and three bytes of any value.
        if (b.size() < 6) return Parse::kIncomplete;
        length = 6;
        return Parse::kSkip;
      }
      std::size_t params_end;
      while (i < b.size() && isParam(at(b, i))) ++i;
      params_end = i;
      // rxvt ends its shifted keys with "$", which is otherwise an
      // intermediate byte; no key report uses intermediates.
      while (i < b.size() && isIntermediate(at(b, i)) && at(b, i) != '$') ++i;
      if (i == b.size()) return b.size() > kMaxSequence ? broken(i) : Parse::kIncomplete;
      const uint8_t f = at(b, i);
      if (!isFinal(f) && f != '$') return broken(i);
      length = i + 1;
      if (params_end == i) key = csiKey(b.substr(2, params_end - 2), static_cast<char>(f));
      return key.empty() ? Parse::kSkip : Parse::kKey;
    }
    // SS3, with the modifier digits some terminals put before the final.
    while (i < b.size() && isParam(at(b, i))) ++i;
    if (i == b.size()) return b.size() > kMaxSequence ? broken(i) : Parse::kIncomplete;
    const uint8_t f = at(b, i);
    if (!isFinal(f)) return broken(i);
    length = i + 1;
    key = ss3Key(static_cast<char>(f));
    return key.empty() ? Parse::kSkip : Parse::kKey;
  }

  if (c < 0x80) {
    switch (c) {
      case 0:
        // A lone NUL would read as the start of an extended key.
        return Parse::kSkip;
      case 0x7f:
        key = key::plain(key::kBackspace);
        break;
      case '\n':
        key = key::plain(key::kEnter);
        break;
      default:
        key = key::plain(static_cast<char>(c));
    }
    return Parse::kKey;
  }

  // UTF-8: a character the code page has becomes its byte; anything else,
  // and every malformed sequence, is dropped.
  const std::size_t n = utf8Length(c);
  if (n == 0) return Parse::kSkip;
  char32_t code = c & (n == 2 ? 0x1f : n == 3 ? 0x0f : 0x07);
  for (std::size_t i = 1; i < n; ++i) {
    if (i >= b.size()) return Parse::kIncomplete;
    if (!utf8Continues(c, i, at(b, i))) {
      length = i;
      return Parse::kSkip;
    }
    code = (code << 6) | (at(b, i) & 0x3f);
  }
  length = n;
  const int byte = cp437::fromUnicode(code);
  if (byte < 0) return Parse::kSkip;
  key = key::plain(static_cast<char>(byte));
  return Parse::kKey;
}

void KeyDecoder::decode(double now) {
  std::string key;
  std::size_t length = 0;
  while (!pending_.empty()) {
    const bool lf = pending_[0] == '\n';
    const Parse p = parse(pending_, length, key);
    if (p == Parse::kIncomplete) break;
    if (p == Parse::kKey) {
      if (lf && now - cr_time_ <= kEscTimeout) {
        // The LF of a CR LF pair: the CR was the Enter.
        cr_time_ = -std::numeric_limits<double>::infinity();
      } else {
        if (!lf && key::is(key, key::kEnter)) cr_time_ = now;
        keys_.push_back(key);
      }
    }
    pending_.erase(0, length);
  }
}

void KeyDecoder::feed(std::string_view bytes, double now) {
  if (bytes.empty()) return;
  // A tail that has waited out the time-out is no start of a key: a lone
  // ESC is the ESC key, whatever follows; anything longer is a sequence cut
  // short and is dropped, so that it cannot swallow what is typed next.
  if (!pending_.empty() && timedOut(now)) {
    if (loneEsc()) keys_.push_back(key::plain(key::kEsc));
    pending_.clear();
  }
  pending_.append(bytes);
  decode(now);
  // What is left is a tail of all that came; when it lies within these
  // bytes, it started waiting now.
  if (!pending_.empty() && pending_.size() <= bytes.size()) tail_time_ = now;
}

std::string KeyDecoder::next(double now) {
  if (keys_.empty() && loneEsc() && timedOut(now)) {
    pending_.clear();
    return key::plain(key::kEsc);
  }
  if (keys_.empty()) return "";
  std::string k = std::move(keys_.front());
  keys_.pop_front();
  return k;
}

double KeyDecoder::readyAt() const {
  if (!keys_.empty()) return -std::numeric_limits<double>::infinity();
  if (loneEsc()) return tail_time_ + kEscTimeout;
  return std::numeric_limits<double>::infinity();
}

}  // namespace eepgm
