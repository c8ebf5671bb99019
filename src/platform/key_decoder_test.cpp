/*
 * Feeds byte strings with made-up arrival times to a KeyDecoder and compares the DOS keys that
 * come out with the expected ones. The table tests build a new decoder for every row, because
 * pending bytes, queued keys and the time of the last CR carry over from one feed to the next.
 * Rows fed in one piece go through a helper that feeds and then drains the decoder; the timing
 * tests call feed, next and readyAt themselves. Times are plain numbers of seconds, so nothing
 * sleeps, and a test must pass them in rising order.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"

namespace eepgm {
namespace {

using Keys = std::vector<std::string>;

// Gives two bytes, NUL and the scan code, so X(45) is Alt-X and never equals the one-byte "-" that
// C(45) gives.
std::string X(int scan) { return key::extended(scan); }
std::string C(int code) { return std::string(1, static_cast<char>(code)); }

/// Every key the bytes give when they come in at once and nothing follows.
Keys decodeAll(KeyDecoder& d, std::string_view bytes, double now = 0) {
  // `now` is the arrival time of these bytes, and it also decides whether bytes left from an
  // earlier feed have timed out. With empty `bytes` the call serves to drain what was fed before.
  d.feed(bytes, now);
  Keys out;
  // Reading one second after the feed is far beyond kEscTimeout, so a lone ESC at the end comes
  // out as a key too. The first "" ends the loop, as it means no key is left.
  for (std::string k = d.next(now + 1); !k.empty(); k = d.next(now + 1)) out.push_back(k);
  return out;
}

/// Shows keys as text for failure messages: extended keys as "<scan>".
std::string show(const Keys& keys) {
  std::string s;
  for (const auto& k : keys) {
    // X(116) shows as <116> and a Return as \13, in decimal. The cast to unsigned char keeps
    // X(132) from showing as a negative number where char is signed.
    if (k.size() == 2 && k[0] == '\0')
      s += "<" + std::to_string(static_cast<unsigned char>(k[1])) + ">";
    else
      for (unsigned char c : k)
        s += c >= 32 && c < 127 ? std::string(1, c) : "\\" + std::to_string(c);
    // The blank after each key keeps neighbours apart: the two keys "1" and "3" show as "1 3 ",
    // not as "13".
    s += ' ';
  }
  return s;
}

struct Case {
  const char* what;
  // A std::string so that a row can hold a NUL byte; such a row must give its length, as a bare
  // literal would end at the first NUL.
  std::string bytes;
  // An empty list means that the bytes are consumed and give no key.
  Keys keys;
};

TEST(KeyDecoder, TerminalBytesGiveDosKeys) {
  // Many rows end in a plain letter to show where a swallowed sequence stops. After ESC [ 3 5 ~
  // and ESC [ 9 9 ~ only "w" may come out: dropping a byte too few would add "~", and a byte too
  // many would lose the "w".
  const std::vector<Case> cases = {
      {"a letter", "a", {"a"}},
      {"Return as CR", "\r", {C(13)}},
      {"Ctrl-J is a line feed", "\n", {C(10)}},
      {"CR LF is one Return", "\r\n", {C(13)}},
      {"two Returns", "\r\r", {C(13), C(13)}},
      {"two LFs", "\n\n", {C(10), C(10)}},
      {"LF CR", "\n\r", {C(10), C(13)}},
      {"CR, a key, LF", "\rx\n", {C(13), "x", C(10)}},
      {"Backspace as DEL", "\x7f", {C(8)}},
      {"Backspace as ^H", "\b", {C(8)}},
      {"Tab and Ctrl-C pass", "\t\x03", {C(9), C(3)}},
      {"Ctrl-@ (NUL) is NUL and 3", std::string("\0x", 2), {X(3), "x"}},
      {"Up, CSI", "\x1b[A", {X(key::kUp)}},
      {"Down, SS3", "\x1bOB", {X(key::kDown)}},
      {"Right with Ctrl", "\x1b[1;5C", {X(116)}},
      {"Up with Shift has no code of its own", "\x1b[1;2A", {X(key::kUp)}},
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
      {"Delete with Ctrl", "\x1b[3;5~", {X(147)}},
      {"rxvt Ctrl-Delete", "\x1b[3^", {X(147)}},
      {"rxvt Shift-Delete", "\x1b[3$", {X(key::kDelete)}},
      {"Page Up", "\x1b[5~", {X(key::kPageUp)}},
      {"Page Down", "\x1b[6~", {X(key::kPageDown)}},
      {"F1-F4, SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {X(59), X(60), X(61), X(62)}},
      {"F1 with Shift, CSI", "\x1b[1;2P", {X(84)}},
      {"F1-F5, rxvt",
       "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       {X(59), X(60), X(61), X(62), X(63)}},
      {"F1-F5, Linux console",
       "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {X(59), X(60), X(61), X(62), X(63)}},
      {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {X(64), X(65), X(66), X(67), X(68)}},
      {"F10 with Shift", "\x1b[21;2~", {X(93)}},
      {"F11 and F12", "\x1b[23~\x1b[24~", {X(key::kF11), X(key::kF12)}},
      {"Shift-Tab", "\x1b[Z", {X(15)}},
      {"keypad Enter and digits", "\x1bOM\x1bOp\x1bOy\x1bOk", {C(13), "0", "9", "+"}},
      {"ESC alone", "\x1b", {C(27)}},
      {"Alt and a letter", "\x1bx", {X(45)}},
      {"ESC before a sequence", "\x1b\x1b[A", {C(27), X(key::kUp)}},
      {"paste markers swallowed", "\x1b[200~hi\r\x1b[201~", {"h", "i", C(13)}},
      {"X10 mouse report", "\x1b[M !!x", {"x"}},
      {"X10 mouse report with high bytes", "\x1b[M\xff\xff\xffx", {"x"}},
      {"SGR mouse press and release", "\x1b[<0;10;5M\x1b[<0;10;5my", {"y"}},
      {"urxvt mouse report", "\x1b[32;10;5Mz", {"z"}},
      {"focus reports", "\x1b[I\x1b[Oq", {"q"}},
      {"unknown function key", "\x1b[35~\x1b[99~w", {"w"}},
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
    // A new decoder per row matters for rows that begin with LF: a CR remembered from the row
    // before could make the LF count as part of a CR LF pair.
    KeyDecoder d;
    Keys got = decodeAll(d, c.bytes);
    EXPECT_EQ(got, c.keys) << c.what << ": got " << show(got) << ", want " << show(c.keys);
  }
}

TEST(KeyDecoder, ModifiersGiveThePcKeyboardsOwnCodes) {
  // The modifier parameter is 1 plus a sum of Shift 1, Alt 2, Ctrl 4 and Meta 8. So 6 is Ctrl with
  // Shift and gives the Ctrl code 116 for Right, while 7 is Ctrl with Alt and gives the Alt code
  // 104 for F1. Literals such as "\x1b" "1" are split because a hex escape takes in every hex
  // digit that follows it.
  const std::vector<Case> cases = {
      // xterm, tmux, VTE: CSI with the modifier as the second parameter.
      {"Ctrl-Left", "\x1b[1;5D", {X(115)}},
      {"Ctrl-Up and Ctrl-Down", "\x1b[1;5A\x1b[1;5B", {X(141), X(145)}},
      {"Ctrl-Home and Ctrl-End", "\x1b[1;5H\x1b[1;5F", {X(119), X(117)}},
      {"Ctrl-PgUp and Ctrl-PgDn", "\x1b[5;5~\x1b[6;5~", {X(132), X(118)}},
      {"Ctrl-Insert", "\x1b[2;5~", {X(146)}},
      {"Alt-Left", "\x1b[1;3D", {X(155)}},
      {"Meta counts as Alt", "\x1b[1;9D", {X(155)}},
      {"Ctrl wins over Shift", "\x1b[1;6C", {X(116)}},
      {"Alt wins over Ctrl", "\x1b[1;7P", {X(104)}},
      {"Shift-F5, Ctrl-F5", "\x1b[15;2~\x1b[15;5~", {X(88), X(98)}},
      {"Alt-F10", "\x1b[21;3~", {X(113)}},
      {"Shift-F11, Ctrl-F12", "\x1b[23;2~\x1b[24;5~", {X(135), X(138)}},
      // Older forms: the modifier in an SS3 sequence.
      {"SS3 Ctrl-Up", "\x1bO5A", {X(141)}},
      {"SS3 Shift-F1", "\x1bO2P", {X(84)}},
      // rxvt.
      {"rxvt Ctrl-Left", "\x1bOd", {X(115)}},
      {"rxvt Shift-Left", "\x1b[d", {X(key::kLeft)}},
      {"rxvt Ctrl-F1", "\x1b[11^", {X(94)}},
      {"rxvt Ctrl-Shift-F1", "\x1b[11@", {X(94)}},
      // The Linux console and rxvt number Shift-F3 to Shift-F10 on from
      // F12; their Shift-F1 and Shift-F2 are F11 and F12 themselves.
      {"Shift-F3 and Shift-F10 as F13 and F20", "\x1b[25~\x1b[34~", {X(86), X(93)}},
      {"Shift-F1 as F11", "\x1b[23~", {X(key::kF11)}},
      // Extended key reports: xterm's and tmux's, and kitty's.
      {"Ctrl-Enter", "\x1b[27;5;13~", {C(10)}},
      {"Alt-x reported", "\x1b[27;3;120~", {X(45)}},
      {"Ctrl-Tab", "\x1b[27;5;9~", {X(148)}},
      {"Ctrl-1 gives nothing", "\x1b[27;5;49~z", {"z"}},
      {"kitty Ctrl-j", "\x1b[106;5u", {C(10)}},
      {"kitty Alt-Shift-a", "\x1b[97;4u", {X(30)}},
      {"kitty Ctrl-2 is Ctrl-@", "\x1b[50;5u", {X(3)}},
      {"kitty Enter, a blank and a code page letter",
       "\x1b[13u\x1b[32;5u\x1b[233u",
       {C(13), " ", C(0x82)}},
      {"kitty key a PC has not", "\x1b[57399uy", {"y"}},
      // Alt as ESC and the key, in one write.
      {"Alt-1 and Alt-=",
       "\x1b"
       "1\x1b=",
       {X(120), X(131)}},
      {"Alt-X and Alt-! are Alt with their key", "\x1bX\x1b!", {X(45), X(120)}},
      {"Alt-Enter, Alt-Backspace, Alt-Tab", "\x1b\r\x1b\x7f\x1b\t", {X(28), X(14), X(165)}},
      {"ESC and a blank", "\x1b ", {C(27), " "}},
      {"ESC and a letter outside ASCII", "\x1b\xc3\xa9", {C(27), C(0x82)}},
  };
  for (const auto& c : cases) {
    KeyDecoder d;
    Keys got = decodeAll(d, c.bytes);
    EXPECT_EQ(got, c.keys) << c.what << ": got " << show(got) << ", want " << show(c.keys);
  }
}

TEST(KeyDecoder, AltIsToldFromEscThenAKeyByTheEscTimeOut) {
  {
    KeyDecoder d;
    d.feed("\x1b", 5.0);
    d.feed("x", 5.0 + KeyDecoder::kEscTimeout / 2);
    // Both this block and the next read at 6.1, long after any time-out, so only the arrival times
    // given to feed can tell them apart. Here the gap is 12.5 ms, below the 25 ms limit; in the
    // next it is 50 ms.
    EXPECT_EQ(decodeAll(d, "", 5.1), (Keys{X(45)}));
  }
  {
    KeyDecoder d;
    d.feed("\x1b", 5.0);
    d.feed("x", 5.0 + KeyDecoder::kEscTimeout * 2);
    EXPECT_EQ(decodeAll(d, "", 5.1), (Keys{C(27), "x"}));
  }
  {
    // ESC O waits like a lone ESC, and then is Alt-O.
    KeyDecoder d;
    d.feed("\x1bO", 5.0);
    EXPECT_DOUBLE_EQ(d.readyAt(), 5.0 + KeyDecoder::kEscTimeout);
    EXPECT_EQ(d.next(5.0), "");
    // Asks at exactly the time readyAt gave, with no margin added. 0x18 is the scan code of the O
    // key.
    EXPECT_EQ(d.next(d.readyAt()), X(0x18));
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
      {"ESC [ | 1;5 | A", {"\x1b[", "1;5", "A"}, {X(141)}},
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
      // Parts come 5 ms apart. The longest row has four, at 0, 5, 10 and 15 ms, so even its first
      // byte is still within the 25 ms time-out when the last one arrives.
      t += 0.005;
    }
    // Collects what only a time-out releases. Keys of both loops go into one list, so an ESC given
    // out too early shows up as a wrong entry.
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
  // 10.02 is just short of the end of the time-out at 10.025, and 10.03 just past it.
  EXPECT_EQ(d.next(10.02), "");
  EXPECT_EQ(d.next(10.03), C(27));
  // The ESC is handed out once, and afterwards the decoder has nothing to wait for.
  EXPECT_EQ(d.next(10.03), "");
  EXPECT_EQ(d.readyAt(), std::numeric_limits<double>::infinity());
}

TEST(KeyDecoder, LoneEscIsThereAtTheMomentReadyAtGives) {
  // Rounding differs with the size of the time. A test written as now - start >= time-out could
  // fall just short at some of these values, and a caller that slept until readyAt would wake to
  // no key.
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
  // No next() comes between the two feeds, so the arrival time given here must settle the old ESC.
  // Joined to it, these bytes would read as Up.
  d.feed("[A", 0.1);
  EXPECT_EQ(decodeAll(d, "", 0.1), (Keys{C(27), "[", "A"}));
}

TEST(KeyDecoder, ASequenceCutShortDoesNotSwallowTheNextKey) {
  // A key typed after the time-out is a key of its own, whatever unfinished
  // sequence came before it.
  const std::vector<Case> cases = {
      {"CSI with a parameter, then ~", "\x1b[1", {"~"}},
      {"CSI, then A: Alt-[ and A", "\x1b[", {X(0x1a), "A"}},
      {"SS3, then P: Alt-O and P", "\x1bO", {X(0x18), "P"}},
      {"mouse report, then three keys", "\x1b[M ", {"a", "b", "c"}},
      {"Linux console prefix, then A", "\x1b[[", {"A"}},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    d.feed(c.bytes, 0);
    std::string typed;
    // Only one-byte keys can be typed as they are. The extended ones in the list are what the
    // unfinished bytes themselves become on time-out: for ESC [ the list is Alt-[ and "A", and
    // only "A" is typed.
    for (const std::string& k : c.keys)
      if (k.size() == 1) typed += k;
    // 0.1 s is past the time-out. Were the mouse report still open, it would take "a" and "b" as
    // its last two bytes and leave only "c".
    Keys got = decodeAll(d, typed, 0.1);
    EXPECT_EQ(got, c.keys) << c.what << ": got " << show(got);
  }
}

TEST(KeyDecoder, LfLongAfterCrIsCtrlJ) {
  KeyDecoder d;
  d.feed("\r", 0);
  // Half a second after the CR this LF is a key of its own, whereas one 5 ms behind, as in the
  // split CR and LF row, is swallowed.
  d.feed("\n", 0.5);
  EXPECT_EQ(decodeAll(d, "", 0.5), (Keys{C(13), C(10)}));
}

TEST(KeyDecoder, QueuedKeysAreReadyAtOnceAndComeOutInOrder) {
  KeyDecoder d;
  d.feed("ab\x1b[B", 0);
  // Not an exact value, since readyAt may give any time up to now when a key is queued.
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
  // ASSERT ends the test here on a wrong count, which keeps got[27] and got.back() below from
  // reaching into a list too short for them. The count is 500 letters and the Return.
  ASSERT_EQ(got.size(), 501u);
  // Letters repeat every 26, so index 27 is 27 % 26 = 1, the "b" of the second round.
  EXPECT_EQ(got[27], "b");
  EXPECT_EQ(got.back(), C(13));
}

}  // namespace
}  // namespace eepgm
