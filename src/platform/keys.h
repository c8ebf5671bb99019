#pragma once
// Keys as the DOS keyboard gives them: an empty text for no key, one
// character, or NUL followed by the scan code of an extended key.

#include <string>

namespace eepgm::key {

constexpr char kEnter = 13;
constexpr char kEsc = 27;
constexpr char kBackspace = 8;
constexpr char kTab = 9;

// Scan codes of the extended keys.
constexpr int kF1 = 59;
constexpr int kF5 = 63;
constexpr int kF6 = 64;
constexpr int kF7 = 65;
constexpr int kF8 = 66;
constexpr int kF10 = 68;
constexpr int kF11 = 133;
constexpr int kF12 = 134;
constexpr int kHome = 71;
constexpr int kUp = 72;
constexpr int kPageUp = 73;
constexpr int kLeft = 75;
constexpr int kRight = 77;
constexpr int kEnd = 79;
constexpr int kDown = 80;
constexpr int kPageDown = 81;
constexpr int kInsert = 82;
constexpr int kDelete = 83;

/// The key text of an extended key: NUL and the scan code.
inline std::string extended(int scan) { return std::string{'\0', static_cast<char>(scan)}; }
/// The key text of a plain character.
inline std::string plain(char c) { return std::string(1, c); }

inline bool isExtended(const std::string& k, int scan) {
  return k.size() == 2 && k[0] == '\0' && static_cast<unsigned char>(k[1]) == scan;
}
inline bool is(const std::string& k, char c) { return k.size() == 1 && k[0] == c; }

}  // namespace eepgm::key
