/*
 * Turns JSON text into Json values and Json values back into text. Reading is a single
 * recursive-descent pass: the Reader's methods share one cursor and one error text, and a false
 * return travels straight up to read(), which then gives back the error and no value. Writing
 * appends to one output string, recursing through arrays and objects. Both directions judge bytes
 * with the same UTF-8 check, but the reader refuses a bad byte where the writer replaces it.
 */
#include "dap/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace eepgm::dap {

namespace {

// The length of the UTF-8 sequence at `s[i]` when it is a valid one
// (shortest form, no surrogates, at most U+10FFFF), else 0.
std::size_t utf8Length(std::string_view s, std::size_t i) {
  // b() does not check its index, so cont(k) must have returned true before b(k) is used for k >
  // 0. The caller guarantees that i itself is inside s.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const auto cont = [&](std::size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  const unsigned c = b(0);
  if (c < 0x80) return 1;
  // C0 and C1 could only start overlong forms and 80 to BF are continuation bytes, so none of them
  // is accepted as a first byte; they fall through to the final 0.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // a surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

// Appends the code point in the shortest UTF-8 form, six bits to each continuation byte: 0xE9
// gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9. It does not check for surrogates or values past
// 0x10FFFF; the caller has to rule them out.
void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Appends to `out` without clearing it, so dumpInto can build a whole document in one string. Each
// bad byte is replaced by itself and the scan resumes at the next one: the cut-off sequence E2 82
// at the end of a string becomes two U+FFFD.
void quoteInto(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = utf8Length(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is no UTF-8
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(s, i, n);
      i += n;
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// The recursion is as deep as the value itself; kMaxDepth is checked when reading, not here.
void dumpInto(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::Type::kNull:
      out += "null";
      break;
    case Json::Type::kBool:
      out += v.asBool() ? "true" : "false";
      break;
    case Json::Type::kNumber: {
      const double d = v.asNumber();
      // JSON has no spelling for NaN or the infinities. This test also has to come before the cast
      // to long long further down.
      if (!std::isfinite(d)) {
        out += "null";
      } else if (d == std::floor(d) && std::fabs(d) < 9.007199254740992e15) {
        // Whole numbers below 2^53 in magnitude fit a long long exactly, so 12.0 is written as 12,
        // without a point or exponent.
        out += std::to_string(static_cast<long long>(d));
      } else {
        char buf[32];
        // 17 significant digits are enough to read the same double back, and %g drops trailing
        // zeros, so 1.5 stays 1.5. A long case such as -1.2345678901234567e-308 takes 24
        // characters, well within the buffer.
        std::snprintf(buf, sizeof buf, "%.17g", d);
        out += buf;
      }
      break;
    }
    case Json::Type::kString:
      quoteInto(out, v.asString());
      break;
    case Json::Type::kArray: {
      out += '[';
      bool first = true;
      for (const Json& e : v.asArray()) {
        if (!first) out += ',';
        first = false;
        dumpInto(out, e);
      }
      out += ']';
      break;
    }
    case Json::Type::kObject: {
      out += '{';
      bool first = true;
      for (const auto& [name, e] : v.asObject()) {
        if (!first) out += ',';
        first = false;
        quoteInto(out, name);
        out += ':';
        dumpInto(out, e);
      }
      out += '}';
      break;
    }
  }
}

// Good for one read(), since the cursor is never reset. On success each reading method leaves i_
// just past what it took; on failure it returns false with error_ set, and whatever it wrote to
// its output is to be dropped.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  ParseResult read() {
    ParseResult r;
    blanks();
    // Read into a local first, so that the result's value stays empty when the text turns out bad,
    // even after a complete value, as in "true false".
    Json v;
    if (!value(v, 0)) {
      r.error = error_;
      return r;
    }
    blanks();
    if (i_ != s_.size()) {
      fail("text after the value");
      r.error = error_;
      return r;
    }
    r.value = std::move(v);
    return r;
  }

 private:
  // Keeps the first error and adds the cursor's position, so a caller must have i_ on the byte it
  // wants named before calling. It returns false so that callers can fail and return in one
  // statement.
  bool fail(const std::string& what) {
    if (error_.empty()) error_ = what + " at byte " + std::to_string(i_);
    return false;
  }
  void blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }
  bool word(std::string_view w) {
    // substr stops at the end of the text, so a cut-off "nul" simply compares unequal. The cursor
    // has not moved yet, which makes the error name the word's first byte.
    if (s_.substr(i_, w.size()) != w) return fail("not a JSON value");
    i_ += w.size();
    return true;
  }

  // Picks the kind of value from its first byte. Callers skip blanks beforehand; `depth` is the
  // number of arrays and objects already open around this value.
  bool value(Json& out, int depth) {
    if (i_ >= s_.size()) return fail("the text ends where a value should be");
    switch (s_[i_]) {
      case 'n':
        // Set before the word is checked; if the check fails, the false return makes the callers
        // discard it.
        out = nullptr;
        return word("null");
      case 't':
        out = true;
        return word("true");
      case 'f':
        out = false;
        return word("false");
      case '"': {
        std::string str;
        if (!string(str)) return false;
        out = std::move(str);
        return true;
      }
      case '[':
        return array(out, depth + 1);
      case '{':
        return object(out, depth + 1);
      default:
        // Everything else lands here, so number() also reports stray characters, such as the ]
        // after a trailing comma in "[1,]".
        return number(out);
    }
  }

  // Walks the JSON grammar by hand before converting, because from_chars alone would also take
  // forms JSON forbids, such as "01", "1." or "inf".
  bool number(Json& out) {
    const std::size_t start = i_;
    auto digit = [&] { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; };
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (!digit()) return fail("not a JSON value");
    if (s_[i_] == '0') {
      ++i_;
      if (digit()) return fail("a number with a leading zero");
    } else {
      while (digit()) ++i_;
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digit()) return fail("no digit after the decimal point");
      while (digit()) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digit()) return fail("no digit in the exponent");
      while (digit()) ++i_;
    }
    // from_chars reads the C locale's form whatever the program's locale.
    double d = 0;
    const auto r = std::from_chars(s_.data() + start, s_.data() + i_, d);
    // The cursor is already past the number, so "1e999" is reported at byte 5. from_chars gives
    // the same result for a number too small for a double, such as 1e-999.
    if (r.ec == std::errc::result_out_of_range) return fail("a number out of range");
    out = d;
    return true;
  }

  bool hex4(unsigned& v) {
    if (i_ + 4 > s_.size()) return fail("a \\u escape cut short");
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        // The digit was consumed when it was read; stepping back makes the error name it.
        --i_;
        return fail("a \\u escape with a non-hex digit");
      }
    }
    return true;
  }

  // Called with the cursor on the opening quote. It appends the decoded text, so callers pass an
  // empty string.
  bool string(std::string& out) {
    ++i_;  // the opening quote
    for (;;) {
      if (i_ >= s_.size()) return fail("a string without its closing quote");
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return fail("a control character in a string");
      if (c == '\\') {
        if (++i_ >= s_.size()) return fail("a string without its closing quote");
        // Consumes the escape letter, which is why the default case steps back before failing: in
        // "\x" the error then names the x.
        const char e = s_[i_++];
        switch (e) {
          case '"':
            out += '"';
            break;
          case '\\':
            out += '\\';
            break;
          case '/':
            out += '/';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'u': {
            unsigned cp = 0;
            if (!hex4(cp)) return false;
            // A low surrogate counts only as the second half of a pair, which is read below, so
            // one met here has no partner.
            if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("a lone low surrogate");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              unsigned low = 0;
              if (s_.substr(i_, 2) != "\\u") return fail("a high surrogate without its low one");
              i_ += 2;
              if (!hex4(low)) return false;
              if (low < 0xDC00 || low > 0xDFFF) return fail("a high surrogate without its low one");
              // Each half carries ten bits above the base 0x10000: D83D DE00 gives 0x10000 + (0x3D
              // << 10) + 0x200 = 0x1F600.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(out, cp);
            break;
          }
          default:
            --i_;
            return fail("an unknown escape in a string");
        }
        continue;
      }
      // Copies a whole character at a time. A quote or backslash byte cannot occur inside a
      // multi-byte sequence, so the tests above miss none.
      const std::size_t n = utf8Length(s_, i_);
      if (n == 0) return fail("a byte that is not UTF-8 in a string");
      out.append(s_, i_, n);
      i_ += n;
    }
  }

  // `depth` counts this array too. The bound is checked before the bracket is consumed and before
  // any recursion, so the 65th nested bracket is refused with the cursor still on it.
  bool array(Json& out, int depth) {
    if (depth > kMaxDepth) return fail("nested deeper than " + std::to_string(kMaxDepth));
    ++i_;
    Json::Array a;
    blanks();
    // The empty array needs its own exit because the loop below demands a value after the bracket
    // and after each comma; that demand is also what refuses a trailing comma.
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      out = std::move(a);
      return true;
    }
    for (;;) {
      blanks();
      Json e;
      if (!value(e, depth)) return false;
      a.push_back(std::move(e));
      blanks();
      if (i_ >= s_.size()) return fail("an array without its closing bracket");
      if (s_[i_] == ']') {
        ++i_;
        out = std::move(a);
        return true;
      }
      if (s_[i_] != ',') return fail("a comma or ] expected");
      ++i_;
    }
  }

  bool object(Json& out, int depth) {
    if (depth > kMaxDepth) return fail("nested deeper than " + std::to_string(kMaxDepth));
    ++i_;
    Json::Object o;
    blanks();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      out = std::move(o);
      return true;
    }
    for (;;) {
      blanks();
      // Also refuses a trailing comma: in {"a":1,} the cursor is on the brace at byte 7 when a
      // name is required.
      if (i_ >= s_.size() || s_[i_] != '"') return fail("a member name expected");
      std::string name;
      if (!string(name)) return false;
      blanks();
      if (i_ >= s_.size() || s_[i_] != ':') return fail("a colon expected");
      ++i_;
      blanks();
      Json e;
      if (!value(e, depth)) return false;
      // emplace leaves an existing member alone and reports it, so a repeated name is an error
      // rather than a silent overwrite. It shows only after the second value is read, so the error
      // points past that value.
      if (!o.emplace(std::move(name), std::move(e)).second) return fail("a member named twice");
      blanks();
      if (i_ >= s_.size()) return fail("an object without its closing brace");
      if (s_[i_] == '}') {
        ++i_;
        out = std::move(o);
        return true;
      }
      if (s_[i_] != ',') return fail("a comma or } expected");
      ++i_;
    }
  }

  // Borrowed, not copied: the text must outlive the Reader.
  std::string_view s_;
  // The next byte to read. It never passes s_.size(), which the substr calls rely on, as they
  // throw beyond the end.
  std::size_t i_ = 0;
  std::string error_;
};

}  // namespace

// The pointer leads into this object's own map, so it is good only while that member exists. The
// map's transparent comparison lets the name be looked up without building a std::string.
const Json* Json::find(std::string_view name) const {
  if (!isObject()) return nullptr;
  const Object& o = asObject();
  const auto it = o.find(name);
  return it == o.end() ? nullptr : &it->second;
}

// Replaces a member that already exists. On a value that is neither null nor an object, asObject()
// throws std::bad_variant_access. Returning *this allows calls to be chained.
Json& Json::set(std::string_view name, Json value) {
  if (isNull()) value_ = Object{};
  Object& o = asObject();
  o.insert_or_assign(std::string(name), std::move(value));
  return *this;
}

// Throws like set() when this is neither null nor an array. Growth may move the elements, so
// references to earlier ones must not be kept across a push.
Json& Json::push(Json value) {
  if (isNull()) value_ = Array{};
  asArray().push_back(std::move(value));
  return *this;
}

std::string Json::dump() const {
  std::string out;
  dumpInto(out, *this);
  return out;
}

// The Reader lives only for this call, and the result owns copies of its strings, so `text` need
// not outlive it.
ParseResult parseJson(std::string_view text) { return Reader(text).read(); }

std::string jsonQuote(std::string_view text) {
  std::string out;
  quoteInto(out, text);
  return out;
}

}  // namespace eepgm::dap
