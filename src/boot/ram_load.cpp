#include "boot/ram_load.h"

#include <string>

#include "chip/memory_map.h"

namespace eepgm {

namespace {

// The address before the first data byte; each byte goes one higher, so the
// load starts where the bootstrap ROM starts the program.
constexpr uint8_t kLoadBase = (chip::kRamLoadStart & 0xFF) - 1;

}  // namespace

LoadResult loadRecords(bootstrap::Line& line, const RecordFile& file, bool await_answer,
                       const std::function<void(const LoadedByte&)>& byte) {
  LoadResult result;
  uint8_t address = kLoadBase;
  for (const S1Record& record : file.records) {
    const std::span<const uint8_t> data = file.data(record);
    for (std::size_t i = 0; i < data.size(); ++i) {
      // The limit is tested before the byte goes out, so nothing is ever
      // written past the load area.
      if (result.count >= kRamLoadLimit) {
        result.end = LoadResult::End::kTooLong;
        return result;
      }
      LoadedByte b;
      b.address = ++address;
      b.place = static_cast<int>(i) + 1;
      b.sent = data[i];
      b.echo = bootstrap::exchange(line, bootstrap::kRamPage, b.address, b.sent);
      ++result.count;
      if (byte) byte(b);
      if (!b.echo || *b.echo != b.sent) {
        result.end = b.echo ? LoadResult::End::kWrongEcho : LoadResult::End::kNoEcho;
        result.last = b;
        return result;
      }
    }
  }
  bootstrap::sendStartByte(line);
  if (await_answer && !bootstrap::awaitByte(line, line.now() + line.echo_timeout))
    result.end = LoadResult::End::kSilentStart;
  return result;
}

}  // namespace eepgm
