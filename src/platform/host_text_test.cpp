// The one UTF-8 decoder and what each of its users makes of the same bytes:
// the keyboard (a typed character becomes its code page byte or nothing),
// the names shown on the screen (one "?" for each thing that is no
// character the code page has) and the names given to the host (UTF-8 is
// taken as it stands, anything else is code page 437 text).

#include "platform/host_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip/utf8.h"
#include "platform/key_decoder.h"

namespace eepgm {
namespace {

using Step = chip::Utf8Step;

std::vector<std::string> typed(std::string_view bytes) {
  KeyDecoder d;
  d.feed(bytes, 0);
  std::vector<std::string> keys;
  for (std::string k = d.next(0); !k.empty(); k = d.next(0)) keys.push_back(k);
  return keys;
}

std::string hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

TEST(Utf8, EachUserGetsTheSameCharactersOutOfTheSameBytes) {
  struct Case {
    const char* what;
    std::string bytes;  // each is followed by "x" when decoded
    Step::Kind kind;    // the first step
    std::size_t length;
    char32_t code;
    std::vector<std::string> keys;  // typed, "x" left out
    std::string shown;              // dosFromHost, "x" left out
  };
  const std::string box = "\xC4";  // U+2500 in code page 437
  const Case cases[] = {
      {"ASCII", "A", Step::kChar, 1, U'A', {"A"}, "A"},
      {"a C0 control is ASCII", "\x01", Step::kChar, 1, 1, {"\x01"}, "\x01"},
      {"two bytes: e acute", "\xC3\xA9", Step::kChar, 2, 0xE9, {"\x82"}, "\x82"},
      {"three bytes: a box line", "\xE2\x94\x80", Step::kChar, 3, 0x2500, {box}, box},
      {"not in the code page: euro", "\xE2\x82\xAC", Step::kChar, 3, 0x20AC, {}, "?"},
      {"four bytes", "\xF0\x9F\x98\x80", Step::kChar, 4, 0x1F600, {}, "?"},
      {"a C1 control", "\xC2\x85", Step::kChar, 2, 0x85, {}, "?"},
      {"lead C0 (overlong /)", "\xC0\xAF", Step::kBad, 1, 0, {}, "??"},
      {"lead C1 (overlong DEL)", "\xC1\xBF", Step::kBad, 1, 0, {}, "??"},
      {"overlong three bytes", "\xE0\x80\xAF", Step::kBad, 1, 0, {}, "???"},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", Step::kBad, 1, 0, {}, "????"},
      {"a surrogate", "\xED\xA0\x80", Step::kBad, 1, 0, {}, "???"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", Step::kBad, 1, 0, {}, "????"},
      {"lead F5", "\xF5\x80\x80\x80", Step::kBad, 1, 0, {}, "????"},
      {"lead FF", "\xFF", Step::kBad, 1, 0, {}, "?"},
      {"a stray continuation", "\x80", Step::kBad, 1, 0, {}, "?"},
      {"cut after two of three", "\xE2\x94", Step::kBad, 2, 0, {}, "?"},
      {"cut after one of four", "\xF0\x9F", Step::kBad, 2, 0, {}, "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = c.bytes + "x";
    const Step step = chip::decodeUtf8(bytes);
    EXPECT_EQ(step.kind, c.kind);
    EXPECT_EQ(step.length, c.length);
    if (c.kind == Step::kChar) {
      EXPECT_EQ(step.code, c.code);
    }

    std::vector<std::string> keys = c.keys;
    keys.push_back("x");
    EXPECT_EQ(typed(bytes), keys);
    EXPECT_EQ(hex(dosFromHost(bytes)), hex(c.shown + "x"));
    // To the host, UTF-8 goes as it is; the rest is code page 437 text.
    EXPECT_EQ(chip::isUtf8(bytes), c.kind == Step::kChar);
    if (c.kind == Step::kChar) {
      EXPECT_EQ(hostFromDos(bytes), bytes);
    }
  }
}

TEST(Utf8, ACharacterCutByTheEndOfWhatCameIsNotYetBad) {
  EXPECT_EQ(chip::decodeUtf8("\xE2\x94").kind, Step::kCut);
  EXPECT_EQ(chip::decodeUtf8("\xE2\x94").length, 2u);
  // The keyboard waits for the rest; the name shows it as one "?".
  KeyDecoder d;
  d.feed("\xE2\x94", 0);
  EXPECT_EQ(d.next(0), "");
  d.feed("\x80", 0.01);
  EXPECT_EQ(d.next(0.01), "\xC4");
  EXPECT_EQ(dosFromHost("ab\xE2\x94"), "ab?");
}

TEST(Utf8, CodePageTextBecomesUtf8AndComesBack) {
  // Box lines, an accented letter and a block, none of which form UTF-8.
  const std::string dos = "\xC9\xCD\xBB \x82t\xE9 \xDB";
  const std::string host = hostFromDos(dos);
  EXPECT_EQ(host, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xC3\xA9t\xCE\x98 \xE2\x96\x88");
  EXPECT_EQ(dosFromHost(host), dos);
  EXPECT_EQ(chip::encodeUtf8(0x1F600), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace eepgm
