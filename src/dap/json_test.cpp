// The JSON reader takes exactly RFC 8259's text and the writer writes text
// it reads back: what an editor's message holds survives the round trip.

#include "dap/json.h"

#include <gtest/gtest.h>

namespace eepgm::dap {
namespace {

// Covers escapes, a surrogate pair, an exponent and blanks around the value in one message.
TEST(DapJson, ReadsWhatTheProtocolSendsAndWritesItBack) {
  const ParseResult r = parseJson(
      " {\"seq\":12,\"type\":\"request\",\"command\":\"launch\",\"arguments\":"
      "{\"program\":\"d\\u00e9mo \\\"x\\\".s19\",\"stopOnEntry\":true,\"n\":-1.5e2,"
      "\"list\":[null,false,0,{}],\"emoji\":\"\\ud83d\\ude00\"}}\r\n");
  // Must be an ASSERT, since the lines below dereference the value.
  ASSERT_TRUE(r.value) << r.error;
  const Json& args = *r.value->find("arguments");
  EXPECT_EQ(r.value->find("seq")->asNumber(), 12);
  EXPECT_EQ(args.find("program")->asString(), "d\xC3\xA9mo \"x\".s19");
  EXPECT_EQ(args.find("n")->asNumber(), -150);
  EXPECT_EQ(args.find("emoji")->asString(), "\xF0\x9F\x98\x80");
  EXPECT_TRUE(args.find("stopOnEntry")->asBool());
  EXPECT_EQ(args.find("list")->asArray().size(), 4u);
  EXPECT_EQ(args.find("missing"), nullptr);

  // The second text differs from the first, with members in name order and characters unescaped,
  // so the values are compared and not the texts.
  const ParseResult again = parseJson(r.value->dump());
  ASSERT_TRUE(again.value) << again.error;
  EXPECT_EQ(*again.value, *r.value);
}

// The errors are compared whole, offset included, so rewording one or moving the cursor before a
// fail() shows up here.
TEST(DapJson, RefusesWhatIsNoJsonSayingWhere) {
  struct Case {
    const char* text;
    const char* error;
  };
  // An offset is where the reader stood, not always where the mistake began: the repeated member
  // is reported after its value, at byte 12, and 1e999 at its end.
  const Case cases[] = {
      {"", "the text ends where a value should be at byte 0"},
      {"{\"a\":1,}", "a member name expected at byte 7"},
      {"[1,]", "not a JSON value at byte 3"},
      {"01", "a number with a leading zero at byte 1"},
      {"1.", "no digit after the decimal point at byte 2"},
      {"\"tab\there\"", "a control character in a string at byte 4"},
      {"\"\\x\"", "an unknown escape in a string at byte 2"},
      {"\"\\ud800\"", "a high surrogate without its low one at byte 7"},
      {"\"\\udc00\"", "a lone low surrogate at byte 7"},
      {"\"\xC0\xAF\"", "a byte that is not UTF-8 in a string at byte 1"},
      {"\"\xED\xA0\x80\"", "a byte that is not UTF-8 in a string at byte 1"},
      {"{\"a\":1,\"a\":2}", "a member named twice at byte 12"},
      {"true false", "text after the value at byte 5"},
      {"// no comments\n1", "not a JSON value at byte 0"},
      {"nul", "not a JSON value at byte 0"},
      {"1e999", "a number out of range at byte 5"},
  };
  for (const Case& c : cases) {
    const ParseResult r = parseJson(c.text);
    EXPECT_FALSE(r.value) << c.text;
    EXPECT_EQ(r.error, c.error) << c.text;
  }
}

TEST(DapJson, NestingHasABoundAndNoStackIsSpentBeyondIt) {
  EXPECT_TRUE(parseJson(std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']')).value);
  // The reader gives up at the 65th bracket, byte 64, with 64 arrays open, so the other brackets
  // cost no recursion. The expected text spells the bound out and has to follow kMaxDepth.
  const ParseResult deep = parseJson(std::string(100000, '['));
  EXPECT_FALSE(deep.value);
  EXPECT_EQ(deep.error, "nested deeper than 64 at byte 64");
}

// The length 9 is passed because the bytes include a NUL, where a plain C string would end.
TEST(DapJson, WritesValidTextWhateverTheStringHolds) {
  // The chip's bytes: controls escaped, a byte that is no UTF-8 as U+FFFD.
  EXPECT_EQ(jsonQuote(std::string("H\r\n\0\x1b\x7f\xff\xC3\xA9", 9)),
            "\"H\\r\\n\\u0000\\u001B\\u007F\xEF\xBF\xBD\xC3\xA9\"");
  Json o;
  // The first set() turns the null value into an object. 0x812 is 2066, and the members come out
  // in name order, not in the order they were set.
  o.set("b", 0x812).set("a", 1.5).set("c", Json(Json::Array{}));
  EXPECT_EQ(o.dump(), "{\"a\":1.5,\"b\":2066,\"c\":[]}");
}

}  // namespace
}  // namespace eepgm::dap
