#pragma once
// UTF-8, read one character at a time: the terminal's typed characters, the
// host's file names and the JSON report all go through this one decoder, so
// that a byte is a character in one of them exactly when it is in the
// others.
//
// It is strict: a lead byte C0, C1 or F5 to FF, an overlong form, a
// surrogate (U+D800 to U+DFFF) and anything past U+10FFFF are no
// characters.  A malformed sequence is taken as far as it goes right (its
// "maximal subpart"), so that the byte that broke it starts the next step.

#include <cstddef>
#include <string>
#include <string_view>

namespace eepgm::chip {

struct Utf8Step {
  enum Kind {
    kChar,  // a character: `code`, `length` bytes (1 for ASCII)
    kBad,   // `length` bytes that form no character
    kCut,   // a well begun character the text ends inside of (`length`
            // bytes): more bytes may complete it
  };
  Kind kind = kBad;
  char32_t code = 0;
  std::size_t length = 0;
};

/// The first step of `text`, which must not be empty.
Utf8Step decodeUtf8(std::string_view text);

/// True when every byte of `text` is part of a character (ASCII counts).
bool isUtf8(std::string_view text);

/// `c` (below U+110000, no surrogate) in UTF-8.
std::string encodeUtf8(char32_t c);

}  // namespace eepgm::chip
