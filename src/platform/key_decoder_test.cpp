#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"

namespace eepgm {
namespace {

using Keys = std::vector<std::string>;

std::string X(int scan) { return key::extended(scan); }
std::string C(int code) { return std::string(1, static_cast<char>(code)); }

/// Every key the bytes give when they come in at once and nothing follows.
Keys decodeAll(KeyDecoder& d, std::string_view bytes, double now = 0) {
  d.feed(bytes, now);
  Keys out;
  for (std::string k = d.next(now + 1); !k.empty(); k = d.next(now + 1)) out.push_back(k);
  return out;
}

/// Shows keys as text for failure messages: extended keys as "<scan>".
std::string show(const Keys& keys) {
  std::string s;
  for (const auto& k : keys) {
    if (k.size() == 2 && k[0] == '\0')
      s += "<" + std::to_string(static_cast<unsigned char>(k[1])) + ">";
    else
      for (unsigned char c : k)
        s += c >= 32 && c < 127 ? std::string(1, c) : "\\" + std::to_string(c);
    s += ' ';
  }
  return s;
}

struct Case {
  const char* what;
  std::string bytes;
  Keys keys;
};

TEST(KeyDecoder, TerminalBytesGiveDosKeys) {
  const std::vector<Case> cases = {
      {"a letter", "a", {"a"}},
      {"Return as CR", "\r", {C(13)}},
      {"Return as LF", "\n", {C(13)}},
      {"CR LF is one Return", "\r\n", {C(13)}},
      {"two Returns", "\r\r", {C(13), C(13)}},
      {"two LFs", "\n\n", {C(13), C(13)}},
      {"Backspace as DEL", "\x7f", {C(8)}},
      {"Backspace as ^H", "\b", {C(8)}},
      {"Tab and Ctrl-C pass", "\t\x03", {C(9), C(3)}},
      {"NUL is dropped", std::string("\0x", 2), {"x"}},
      {"Up, CSI", "\x1b[A", {X(key::kUp)}},
      {"Down, SS3", "\x1bOB", {X(key::kDown)}},
      {"Right with Ctrl", "\x1b[1;5C", {X(key::kRight)}},
      {"Left with Shift, old SS3", "\x1bO2D", {X(key::kLeft)}},
      {"rxvt shifted Up", "\x1b[a", {X(key::kUp)}},
      {"Home, xterm", "\x1b[H", {X(key::kHome)}},
      {"Home, SS3", "\x1bOH", {X(key::kHome)}},
      {"Home, screen/linux", "\x1b[1~", {X(key::kHome)}},
      {"Home, rxvt", "\x1b[7~", {X(key::kHome)}},
      {"End, xterm", "\x1b[F", {X(key::kEnd)}},
      {"End, screen/linux", "\x1b[4~", {X(key::kEnd)}},
      {"End, rxvt", "\x1b[8~", {X(key::kEnd)}},
      {"Insert", "\x1b[2~", {X(key::kInsert)}},
      {"Delete", "\x1b[3~", {X(key::kDelete)}},
      {"Delete with Ctrl", "\x1b[3;5~", {X(key::kDelete)}},
      {"rxvt Ctrl-Delete", "\x1b[3^", {X(key::kDelete)}},
      {"rxvt Shift-Delete", "\x1b[3$", {X(key::kDelete)}},
      {"Page Up", "\x1b[5~", {X(key::kPageUp)}},
      {"Page Down", "\x1b[6~", {X(key::kPageDown)}},
      {"F1-F4, SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {X(59), X(60), X(61), X(62)}},
      {"F1 with Shift, CSI", "\x1b[1;2P", {X(59)}},
      {"F1-F5, rxvt",
       "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       {X(59), X(60), X(61), X(62), X(63)}},
      {"F1-F5, Linux console",
       "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {X(59), X(60), X(61), X(62), X(63)}},
      {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {X(64), X(65), X(66), X(67), X(68)}},
      {"F10 with Shift", "\x1b[21;2~", {X(key::kF10)}},
      {"F11 and F12", "\x1b[23~\x1b[24~", {X(key::kF11), X(key::kF12)}},
      {"Shift-Tab", "\x1b[Z", {X(15)}},
      {"keypad Enter and digits", "\x1bOM\x1bOp\x1bOy\x1bOk", {C(13), "0", "9", "+"}},
      {"ESC alone", "\x1b", {C(27)}},
      {"Alt and a letter", "\x1bx", {C(27), "x"}},
      {"ESC before a sequence", "\x1b\x1b[A", {C(27), X(key::kUp)}},
      {"paste markers swallowed", "\x1b[200~hi\r\x1b[201~", {"h", "i", C(13)}},
      {"X10 mouse report", "\x1b[M !!x", {"x"}},
      {"X10 mouse report with high bytes", "\x1b[M\xff\xff\xffx", {"x"}},
      {"SGR mouse press and release", "\x1b[<0;10;5M\x1b[<0;10;5my", {"y"}},
      {"urxvt mouse report", "\x1b[32;10;5Mz", {"z"}},
      {"focus reports", "\x1b[I\x1b[Oq", {"q"}},
      {"unknown function key", "\x1b[25~\x1b[34~w", {"w"}},
      {"device attributes reply", "\x1b[?1;2cv", {"v"}},
      {"cursor position reply", "\x1b[24;80Ru", {"u"}},
      {"unknown SS3", "\x1bOzt", {"t"}},
      {"sequence broken by Return", "\x1b[1;\r", {C(13)}},
      {"sequence broken by ESC", "\x1b[1\x1b[B", {X(key::kDown)}},
      {"overlong sequence dropped", "\x1b[" + std::string(100, '1'), {}},
      {"UTF-8 with a code page byte", "\xc3\xa9", {C(0x82)}},
      {"UTF-8 box drawing", "\xe2\x95\x94\xe2\x96\x91", {C(0xc9), C(0xb0)}},
      {"UTF-8 Greek mu for the micro sign", "\xce\xbc", {C(0xe6)}},
      {"UTF-8 without a code page byte",
       "\xe2\x82\xac"
       "a\xf0\x9f\x98\x80"
       "b",
       {"a", "b"}},
      {"a control glyph is not typed as its byte", "\xe2\x98\xba", {}},
      {"stray continuation and bad lead",
       "\x80\xff"
       "c",
       {"c"}},
      {"truncated UTF-8 then ASCII", "\xc3x", {"x"}},
      {"overlong form",
       "\xc0\xaf\xe0\x80\xaf"
       "d",
       {"d"}},
      {"surrogate",
       "\xed\xa0\x80"
       "e",
       {"e"}},
      {"past U+10FFFF",
       "\xf4\x90\x80\x80"
       "f",
       {"f"}},
  };
  for (const auto& c : cases) {
    KeyDecoder d;
    Keys got = decodeAll(d, c.bytes);
    EXPECT_EQ(got, c.keys) << c.what << ": got " << show(got) << ", want " << show(c.keys);
  }
}

TEST(KeyDecoder, SequencesSplitAcrossReadsStillGiveOneKey) {
  struct Split {
    const char* what;
    std::vector<std::string> parts;
    Keys keys;
  };
  const std::vector<Split> cases = {
      {"ESC | [A", {"\x1b", "[A"}, {X(key::kUp)}},
      {"ESC [ | 1;5 | A", {"\x1b[", "1;5", "A"}, {X(key::kUp)}},
      {"ESC O | P", {"\x1bO", "P"}, {X(key::kF1)}},
      {"Linux F3 byte by byte", {"\x1b", "[", "[", "C"}, {X(61)}},
      {"mouse report split", {"\x1b[M", " !", "!k"}, {"k"}},
      {"UTF-8 split", {"\xc3", "\xa9"}, {C(0x82)}},
      {"CR | LF", {"\r", "\n"}, {C(13)}},
  };
  for (const auto& c : cases) {
    KeyDecoder d;
    Keys got;
    double t = 0;
    for (const auto& part : c.parts) {
      d.feed(part, t);
      // Nothing comes out early: no half key, no ESC before its time.
      for (std::string k = d.next(t); !k.empty(); k = d.next(t)) got.push_back(k);
      t += 0.005;
    }
    for (std::string k = d.next(t + 1); !k.empty(); k = d.next(t + 1)) got.push_back(k);
    EXPECT_EQ(got, c.keys) << c.what << ": got " << show(got);
  }
}

TEST(KeyDecoder, LoneEscBecomesAKeyAfterItsTimeOut) {
  KeyDecoder d;
  EXPECT_EQ(d.readyAt(), std::numeric_limits<double>::infinity());
  d.feed("\x1b", 10.0);
  EXPECT_DOUBLE_EQ(d.readyAt(), 10.0 + KeyDecoder::kEscTimeout);
  EXPECT_EQ(d.next(10.0), "");
  EXPECT_EQ(d.next(10.02), "");
  EXPECT_EQ(d.next(10.03), C(27));
  EXPECT_EQ(d.next(10.03), "");
  EXPECT_EQ(d.readyAt(), std::numeric_limits<double>::infinity());
}

TEST(KeyDecoder, LoneEscIsThereAtTheMomentReadyAtGives) {
  for (double t : {10.0, 1000.0, 12345.678}) {
    KeyDecoder d;
    d.feed("\x1b", t);
    EXPECT_EQ(d.next(d.readyAt()), C(27)) << t;
  }
}

TEST(KeyDecoder, BytesAfterTheEscTimeOutAreKeysOfTheirOwn) {
  // The user pressed ESC, then "[" and "A" later: three keys, even when no
  // one asked for a key in between.
  KeyDecoder d;
  d.feed("\x1b", 0);
  d.feed("[A", 0.1);
  EXPECT_EQ(decodeAll(d, "", 0.1), (Keys{C(27), "[", "A"}));
}

TEST(KeyDecoder, ASequenceCutShortDoesNotSwallowTheNextKey) {
  // A key typed after the time-out is a key of its own, whatever unfinished
  // sequence came before it.
  const std::vector<Case> cases = {
      {"CSI with a parameter, then ~", "\x1b[1", {"~"}},
      {"CSI, then A", "\x1b[", {"A"}},
      {"SS3, then P", "\x1bO", {"P"}},
      {"mouse report, then three keys", "\x1b[M ", {"a", "b", "c"}},
      {"Linux console prefix, then A", "\x1b[[", {"A"}},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    d.feed(c.bytes, 0);
    EXPECT_EQ(d.next(0.1), "") << c.what;
    std::string typed;
    for (const std::string& k : c.keys) typed += k;
    Keys got = decodeAll(d, typed, 0.1);
    EXPECT_EQ(got, c.keys) << c.what << ": got " << show(got);
  }
}

TEST(KeyDecoder, LfLongAfterCrIsASecondReturn) {
  KeyDecoder d;
  d.feed("\r", 0);
  d.feed("\n", 0.5);
  EXPECT_EQ(decodeAll(d, "", 0.5), (Keys{C(13), C(13)}));
}

TEST(KeyDecoder, QueuedKeysAreReadyAtOnceAndComeOutInOrder) {
  KeyDecoder d;
  d.feed("ab\x1b[B", 0);
  EXPECT_LE(d.readyAt(), 0);
  EXPECT_EQ(d.next(0), "a");
  EXPECT_EQ(d.next(0), "b");
  EXPECT_EQ(d.next(0), X(key::kDown));
  EXPECT_EQ(d.next(0), "");
}

TEST(KeyDecoder, APastedBurstIsManyKeys) {
  KeyDecoder d;
  std::string text;
  for (int i = 0; i < 500; ++i) text += static_cast<char>('a' + i % 26);
  Keys got = decodeAll(d, text + "\r");
  ASSERT_EQ(got.size(), 501u);
  EXPECT_EQ(got[27], "b");
  EXPECT_EQ(got.back(), C(13));
}

}  // namespace
}  // namespace eepgm
