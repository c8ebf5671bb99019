#pragma once
// A fuzz target's input read as a stream that arrives in chunks, as a
// reader on a socket or a pipe takes it: the first byte sets the size of
// the chunks, 1 to 256, and the bytes after it are the stream.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace eepgm::fuzz {

struct ChunkedInput {
  std::size_t chunk = 0;  // 0 for an empty input, which holds no stream
  std::string_view stream;
};

inline ChunkedInput chunkedInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  return {static_cast<std::size_t>(data[0]) + 1,
          std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)};
}

}  // namespace eepgm::fuzz
