#include "chip/utf8.h"

#include <cstdint>

namespace eepgm::chip {
namespace {

// The length a sequence announces by its first byte, or 0 for a byte that
// cannot start one.
std::size_t leadLength(std::uint8_t lead) {
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// True when `c` may stand at place `i` (1 to 3) of a sequence led by
// `lead`; the second byte also rules out overlong forms, surrogates and
// characters past U+10FFFF.
bool continues(std::uint8_t lead, std::size_t i, std::uint8_t c) {
  if (c < 0x80 || c > 0xbf) return false;
  if (i != 1) return true;
  if (lead == 0xe0) return c >= 0xa0;
  if (lead == 0xed) return c < 0xa0;
  if (lead == 0xf0) return c >= 0x90;
  if (lead == 0xf4) return c < 0x90;
  return true;
}

}  // namespace

Utf8Step decodeUtf8(std::string_view text) {
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = at(0);
  if (lead < 0x80) return {Utf8Step::kChar, lead, 1};
  const std::size_t n = leadLength(lead);
  if (n == 0) return {Utf8Step::kBad, 0, 1};
  char32_t code = lead & (n == 2 ? 0x1f : n == 3 ? 0x0f : 0x07);
  for (std::size_t i = 1; i < n; ++i) {
    if (i >= text.size()) return {Utf8Step::kCut, 0, i};
    if (!continues(lead, i, at(i))) return {Utf8Step::kBad, 0, i};
    code = (code << 6) | (at(i) & 0x3f);
  }
  return {Utf8Step::kChar, code, n};
}

bool isUtf8(std::string_view text) {
  while (!text.empty()) {
    const Utf8Step step = decodeUtf8(text);
    if (step.kind != Utf8Step::kChar) return false;
    text.remove_prefix(step.length);
  }
  return true;
}

std::string encodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
  return out;
}

}  // namespace eepgm::chip
