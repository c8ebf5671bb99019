/*
 * Converts text between UTF-8 and code page 437 a character at a time; ASCII, control codes
 * included, bypasses the cp437 lookup both ways.
 */
#include "platform/host_text.h"

#include <algorithm>
#include <cstdint>

#include "chip/utf8.h"
#include "platform/cp437.h"

namespace eepgm {

std::string dosFromHost(std::string_view host) {
  std::string out;
  while (!host.empty()) {
    const chip::Utf8Step step = chip::decodeUtf8(host);
    const int byte = step.kind != chip::Utf8Step::kChar ? -1
                     : step.code < 0x80                 ? static_cast<int>(step.code)
                                                        : cp437::fromUnicode(step.code);
    out += byte < 0 ? '?' : static_cast<char>(byte);
    // The step's length sets the count of "?": C0 AF is two bad steps, a cut E2 94 only one.
    host.remove_prefix(step.length);
  }
  return out;
}

std::string hostFromDos(std::string_view dos) {
  const bool ascii = std::all_of(dos.begin(), dos.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || chip::isUtf8(dos)) return std::string(dos);
  std::string out;
  for (char c : dos) {
    // Where char is signed, an uncast C4 would be negative and pass for ASCII below.
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80)
      out += c;
    else
      out += chip::encodeUtf8(cp437::toUnicode(b));
  }
  return out;
}

}  // namespace eepgm
