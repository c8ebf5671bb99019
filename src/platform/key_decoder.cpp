#include "platform/key_decoder.h"

#include <array>
#include <cstdint>

#include "chip/utf8.h"
#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/pc_keyboard.h"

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

/// The numbers of a CSI parameter text: "15;5" gives 15 and 5, "27;5;106"
/// three numbers; an empty or missing field is 0.  A kitty sub-field
/// (":" and what follows within a field) is passed over.  False for a
/// private form ("<0;3;4", "?1") or a number too large to be a key.
bool parseParams(std::string_view text, std::array<int, 3>& fields) {
  fields = {0, 0, 0};
  if (!text.empty() && (text[0] < '0' || text[0] > ';')) return false;
  std::size_t field = 0;
  bool sub = false;
  for (char c : text) {
    if (c == ';') {
      ++field;
      sub = false;
    } else if (c == ':') {
      sub = true;
    } else if (c >= '0' && c <= '9') {
      if (sub || field >= fields.size()) continue;
      fields[field] = fields[field] * 10 + (c - '0');
      if (fields[field] > 0x10ffff) return false;
    } else {
      return false;
    }
  }
  return true;
}

/// The modifier keys of an xterm-style modifier parameter (2 is Shift, 5
/// Ctrl, 3 Alt, and so on: one more than the bits); 0 or 1 is none.
unsigned modifiersOf(int param) {
  if (param < 2) return 0;
  const unsigned bits = static_cast<unsigned>(param - 1);
  // The "meta" bit is the Alt key on a PC keyboard.
  return (bits & (pc::kShift | pc::kAlt | pc::kCtrl)) | ((bits & 8) != 0 ? unsigned{pc::kAlt} : 0u);
}

/// The cursor key a CSI or SS3 sequence ends in, in either letter case.
pc::Named cursorKey(char final_byte) {
  switch (final_byte | 0x20) {
    case 'a':
      return pc::Named::kUp;
    case 'b':
      return pc::Named::kDown;
    case 'c':
      return pc::Named::kRight;
    case 'd':
      return pc::Named::kLeft;
    default:
      break;
  }
  if (final_byte == 'H') return pc::Named::kHome;
  if (final_byte == 'F') return pc::Named::kEnd;
  return pc::Named::kNone;
}

pc::Named functionKey(int n) {
  return static_cast<pc::Named>(static_cast<int>(pc::Named::kF1) + n - 1);
}

/// The key of a "CSI number ~" sequence, with the Shift that the Linux
/// console and rxvt give as a number of its own (Shift-F3 is 25, and their
/// Shift-F1 and Shift-F2 are F11 and F12, which are taken as those keys).
pc::Named tildeKey(int n, unsigned& modifiers) {
  switch (n) {
    case 1:
    case 7:
      return pc::Named::kHome;
    case 2:
      return pc::Named::kInsert;
    case 3:
      return pc::Named::kDelete;
    case 4:
    case 8:
      return pc::Named::kEnd;
    case 5:
      return pc::Named::kPageUp;
    case 6:
      return pc::Named::kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return functionKey(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return functionKey(n - 11);
    case 23:
    case 24:
      return functionKey(n - 12);
    case 25:
    case 26:
      modifiers |= pc::kShift;
      return functionKey(n - 22);
    case 28:
    case 29:
      modifiers |= pc::kShift;
      return functionKey(n - 23);
    case 31:
    case 32:
    case 33:
    case 34:
      modifiers |= pc::kShift;
      return functionKey(n - 24);
    default:
      return pc::Named::kNone;  // paste markers, keys a PC does not have
  }
}

/// The key of a character code with modifiers, as the extended key reports
/// send them ("CSI 27 ; mod ; code ~" of xterm and tmux, "CSI code ; mod u"
/// of the kitty protocol).
std::string codeKey(int code, unsigned modifiers) {
  switch (code) {
    case 13:
      return pc::namedKey(pc::Named::kEnter, modifiers);
    case 9:
      return pc::namedKey(pc::Named::kTab, modifiers);
    case 27:
      return pc::namedKey(pc::Named::kEsc, modifiers);
    case 8:
    case 127:
      return pc::namedKey(pc::Named::kBackspace, modifiers);
    case 32:
      return " ";  // the space bar gives a blank with any modifier
    default:
      break;
  }
  if (code > 32 && code < 127) return pc::charKey(static_cast<char>(code), modifiers);
  if (code < 128 || (modifiers & (pc::kCtrl | pc::kAlt)) != 0) return "";
  const int byte = cp437::fromUnicode(static_cast<char32_t>(code));
  return byte < 0 ? "" : key::plain(static_cast<char>(byte));
}

/// The key of a CSI sequence: its parameters and final byte.  "" for one
/// that is no key.
std::string csiKey(std::string_view params, char final_byte) {
  std::array<int, 3> f;
  if (!parseParams(params, f)) return "";
  const int p = f[0] == 0 ? 1 : f[0];
  unsigned mods = modifiersOf(f[1]);
  if (pc::Named k = cursorKey(final_byte); k != pc::Named::kNone) {
    // rxvt gives Shift with a cursor key as a small letter.
    if (final_byte >= 'a') mods |= pc::kShift;
    return pc::namedKey(k, mods);
  }
  switch (final_byte) {
    case 'Z':
      return pc::namedKey(pc::Named::kTab, mods | pc::kShift);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // With a first parameter other than 1 an "R" is a cursor report.
      if (p != 1) return "";
      return pc::namedKey(functionKey(1 + (final_byte - 'P')), mods);
    case 'u':
      return codeKey(f[0], mods);
    case '~':
    case '^':  // rxvt: with Ctrl
    case '$':  // rxvt: with Shift
    case '@':  // rxvt: with Ctrl and Shift
    {
      if (p == 27) return codeKey(f[2], mods);
      if (final_byte == '^' || final_byte == '@') mods |= pc::kCtrl;
      if (final_byte == '$' || final_byte == '@') mods |= pc::kShift;
      const pc::Named k = tildeKey(p, mods);
      return k == pc::Named::kNone ? "" : pc::namedKey(k, mods);
    }
    default:
      return "";
  }
}

/// The key of an SS3 sequence (ESC O, a modifier's digits, one byte):
/// cursor keys (rxvt's small letters with Ctrl), F1-F4 and the keypad in
/// application mode.
std::string ss3Key(std::string_view digits, char final_byte) {
  std::array<int, 3> f;
  unsigned mods = parseParams(digits, f) ? modifiersOf(f[0] != 0 && f[1] == 0 ? f[0] : f[1]) : 0;
  if (pc::Named k = cursorKey(final_byte); k != pc::Named::kNone) {
    if (final_byte >= 'a') mods |= pc::kCtrl;
    return pc::namedKey(k, mods);
  }
  switch (final_byte) {
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return pc::namedKey(functionKey(1 + (final_byte - 'P')), mods);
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

/// The key of ESC and one more byte, which is how a terminal sends Alt with
/// that key: Alt with a letter, a digit or a sign, with Enter, Backspace or
/// Tab.  "" for a byte that makes no Alt key with ESC.
std::string altKey(uint8_t c) {
  switch (c) {
    case '\r':
      return pc::namedKey(pc::Named::kEnter, pc::kAlt);
    case '\b':
    case 0x7f:
      return pc::namedKey(pc::Named::kBackspace, pc::kAlt);
    case '\t':
      return pc::namedKey(pc::Named::kTab, pc::kAlt);
    default:
      return c > ' ' && c < 0x7f ? pc::charKey(static_cast<char>(c), pc::kAlt) : "";
  }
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
      // ESC and a key at once is that key with Alt; ESC before anything
      // that makes no Alt key is the ESC key, and the byte after it is
      // decoded on its own.
      key = altKey(kind);
      if (key.empty()) {
        key = key::plain(key::kEsc);
      } else {
        length = 2;
      }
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
    key = ss3Key(b.substr(2, i - 2), static_cast<char>(f));
    return key.empty() ? Parse::kSkip : Parse::kKey;
  }

  if (c < 0x80) {
    switch (c) {
      case 0:
        // Ctrl-@ (and Ctrl-Space, which terminals send alike).
        key = pc::charKey('@', pc::kCtrl);
        break;
      case 0x7f:
        // What terminals send for Backspace.
        key = key::plain(key::kBackspace);
        break;
      default:
        key = key::plain(static_cast<char>(c));
    }
    return Parse::kKey;
  }

  // UTF-8: a character the code page has becomes its byte; anything else,
  // and every malformed sequence, is dropped.
  const chip::Utf8Step step = chip::decodeUtf8(b);
  if (step.kind == chip::Utf8Step::kCut) return Parse::kIncomplete;
  length = step.length;
  const int byte = step.kind == chip::Utf8Step::kChar ? cp437::fromUnicode(step.code) : -1;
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
        // Only a line feed right behind the CR belongs to it.
        cr_time_ =
            !lf && key::is(key, key::kEnter) ? now : -std::numeric_limits<double>::infinity();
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
    if (std::string k = timeoutKey(); !k.empty()) keys_.push_back(k);
    pending_.clear();
  }
  pending_.append(bytes);
  decode(now);
  // What is left is a tail of all that came; when it lies within these
  // bytes, it started waiting now.
  if (!pending_.empty() && pending_.size() <= bytes.size()) tail_time_ = now;
}

std::string KeyDecoder::timeoutKey() const {
  if (pending_.size() > 2 || pending_.empty() || pending_[0] != kEsc) return "";
  if (pending_.size() == 1) return key::plain(key::kEsc);
  // ESC and "[" or "O" alone were no sequence's start but Alt with them.
  return pc::charKey(pending_[1], pc::kAlt);
}

std::string KeyDecoder::next(double now) {
  if (keys_.empty() && timedOut(now)) {
    if (std::string k = timeoutKey(); !k.empty()) {
      pending_.clear();
      return k;
    }
  }
  if (keys_.empty()) return "";
  std::string k = std::move(keys_.front());
  keys_.pop_front();
  return k;
}

double KeyDecoder::readyAt() const {
  if (!keys_.empty()) return -std::numeric_limits<double>::infinity();
  if (!timeoutKey().empty()) return tail_time_ + kEscTimeout;
  return std::numeric_limits<double>::infinity();
}

}  // namespace eepgm
