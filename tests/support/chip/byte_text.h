#pragma once
// Small helpers for tests that speak in bytes and S-record files.

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

namespace eepgm {

/// The bytes of `list` as a string: bytes({0x08, 0x00, 0x5A}).
inline std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

/// A whole file's contents; "" when it cannot be read.
inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

/// The data bytes of the S1 records of an S-record text, in order.
inline std::string s1Data(const std::string& text) {
  std::string data;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("S1", 0) != 0) continue;
    int count = std::stoi(line.substr(2, 2), nullptr, 16);
    for (int i = 0; i < count - 3; ++i)
      data += static_cast<char>(std::stoi(line.substr(8 + 2 * i, 2), nullptr, 16));
  }
  return data;
}

/// Calls `poke(address, byte)` for each data byte of the S1 records of an
/// S-record text, at the address its record gives.
template <typename Poke>
void pokeS1(const std::string& text, Poke poke) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("S1", 0) != 0) continue;
    const int count = std::stoi(line.substr(2, 2), nullptr, 16);
    const int address = std::stoi(line.substr(4, 4), nullptr, 16);
    for (int i = 0; i < count - 3; ++i)
      poke(address + i, std::stoi(line.substr(8 + 2 * i, 2), nullptr, 16));
  }
}

}  // namespace eepgm
