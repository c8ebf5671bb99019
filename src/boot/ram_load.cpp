#include "boot/ram_load.h"

#include <string>

#include "chip/memory_map.h"

namespace eepgm {

namespace {

// The address before the first data byte; each byte goes one higher, so the
// load starts where the bootstrap ROM starts the program.
constexpr uint8_t kLoadBase = (chip::kRamLoadStart & 0xFF) - 1;

}  // namespace

LoadResult loadRecords(bootstrap::Line& line, S1Reader& records, bool await_answer,
                       const std::function<void(const LoadedByte&)>& byte) {
  LoadResult result;
  uint8_t address = kLoadBase;
  std::string record;
  while (records.next(record)) {
    // Checked beforehand: an even number of capital digits.
    std::string data = splitS1(record).data;
    const int n = static_cast<int>(data.size() / 2);
    for (int k = 1; k <= n; ++k) {
      // The limit is tested before the byte goes out, so nothing is ever
      // written past the load area.
      if (result.count >= kRamLoadLimit) {
        result.end = LoadResult::End::kTooLong;
        return result;
      }
      LoadedByte b;
      b.address = ++address;
      b.place = k;
      b.sent = twoDigitByte(data[2 * static_cast<std::size_t>(k) - 2],
                            data[2 * static_cast<std::size_t>(k) - 1]);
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
  if (await_answer && !bootstrap::awaitByte(line, line.now() + bootstrap::kEchoTimeout))
    result.end = LoadResult::End::kSilentStart;
  return result;
}

}  // namespace eepgm
