#include "batch/exchange.h"

#include "boot/program_eeprom.h"
#include "chip/memory_map.h"
#include "platform/console.h"

namespace eepgm::batch {

namespace {

// The data byte of a request that only reads the cell back (programming
// mode changes nothing for it).
constexpr uint8_t kReadData = 0xFF;

std::string hex2(unsigned v) { return hexDigits(v, 2); }
std::string hex4(unsigned v) { return hexDigits(v, 4); }

/// Calls `byte(address, value)` for every data byte of every record, in
/// file order, with the address as the burn advances it.
template <typename F>
void forEachByte(S1Reader& records, F&& byte) {
  std::string record;
  while (records.next(record)) {
    S1Fields f = splitS1(record);
    const int n = hexValue(f.count) - 3;
    std::string address_text = f.address;
    unsigned address = static_cast<uint16_t>(hexValue(address_text));
    for (int k = 1; k <= n; ++k) {
      std::string byte_text = f.data.substr(2 * static_cast<std::size_t>(k) - 2, 2);
      byte(static_cast<uint16_t>(address), static_cast<uint8_t>(hexValue(byte_text)));
      ++address;
    }
  }
}

}  // namespace

bool awaitFirstByte(bootstrap::Line& line, double seconds) {
  if (!bootstrap::awaitByte(line, line.now() + seconds)) return false;
  line.serial.read(1);
  return true;
}

bool readBackCovers(uint16_t address) {
  switch (chip::areaOf(address)) {
    case chip::Area::kOptionByte:
    case chip::Area::kEeprom1:
    case chip::Area::kMainEeprom:
    case chip::Area::kUserVectors:
      return true;
    default:
      return false;
  }
}

bool echoCovers(uint16_t address) { return chip::areaOf(address) == chip::Area::kUserEeprom; }

FileCounts countRecords(S1Reader& records) {
  FileCounts c;
  forEachByte(records, [&](uint16_t address, uint8_t) {
    ++c.bytes;
    if (readBackCovers(address)) ++c.read_back;
    if (echoCovers(address)) ++c.by_echo;
  });
  return c;
}

Image imageOf(S1Reader& records) {
  Image image;
  forEachByte(records, [&](uint16_t address, uint8_t value) {
    if (!readBackCovers(address)) return;
    int16_t& cell = image.cell[address & chip::kAddressMask];
    if (cell < 0) ++image.count;
    cell = value;
  });
  return image;
}

Outcome burn(bootstrap::Line& line, S1Reader& records, const std::function<std::string()>& fault,
             BurnCounts& counts, Progress& progress) {
  Outcome out;
  std::string record;
  while (records.next(record)) {
    // The same fields as the menu program's burn takes: the record's start
    // address decides whether a wrong echo stops the burn.
    S1Fields f = splitS1(record);
    const int n = hexValue(f.count) - 3;
    std::string address_text = f.address;
    const int16_t record_start = hexValue(address_text);
    std::string high_text = f.address.substr(0, 2);
    std::string low_text = f.address.substr(2, 2);
    int high = hexValue(high_text);
    int low = hexValue(low_text);
    for (int k = 1; k <= n; ++k) {
      std::string byte_text = f.data.substr(2 * static_cast<std::size_t>(k) - 2, 2);
      const auto data = static_cast<uint8_t>(hexValue(byte_text));
      const auto address = static_cast<uint16_t>(high * 256 + low);
      bootstrap::sendRequest(line, static_cast<uint8_t>(high), static_cast<uint8_t>(low), data);
      const std::optional<uint8_t> echo = bootstrap::readEcho(line, line.now());
      if (!echo) {
        out = {false, Failure{address, data, std::nullopt},
               "no echo within " + std::to_string(static_cast<int>(bootstrap::kEchoTimeout * 1000)) +
                   " ms at $" + hex4(address), true};
        return out;
      }
      ++counts.burnt;
      progress.done = counts.burnt;
      if (*echo != data) {
        const Failure failed{address, data, *echo};
        if (std::string why = fault ? fault() : std::string(); !why.empty())
          return {false, failed, "the board could not keep the byte at $" + hex4(address) + ": " + why,
                  true};
        if (wrongEchoReported(record_start))
          return {false, failed, "wrong echo at $" + hex4(address), true};
        // The menu program's burn goes on here; an EEPROM cell that did not
        // take its byte is a failure of the board all the same.
        if (out.ok && chip::isEeprom(chip::areaOf(address)))
          out = {false, failed, "wrong echo at $" + hex4(address)};
      } else if (echoCovers(address)) {
        ++counts.by_echo;
      }
      if (++low > 255) {
        low = 0;
        ++high;
      }
    }
  }
  return out;
}

Outcome readBack(bootstrap::Line& line, const Image& image, long& verified, Progress& progress) {
  Outcome out;
  long done = 0, wrong = 0;
  for (std::size_t a = 0; a < image.cell.size(); ++a) {
    if (image.cell[a] < 0) continue;
    const auto address = static_cast<uint16_t>(a);
    const auto want = static_cast<uint8_t>(image.cell[a]);
    bootstrap::sendRequest(line, static_cast<uint8_t>(address >> 8),
                           static_cast<uint8_t>(address & 0xFF), kReadData);
    const std::optional<uint8_t> got = bootstrap::readEcho(line, line.now());
    if (!got) {
      const std::string why = "no answer within 100 ms reading $" + hex4(address);
      if (out.ok) return {false, Failure{address, want, std::nullopt}, why, true};
      out.message += "; " + why;
      out.stopped = true;
      return out;
    }
    progress.done = ++done;
    if (*got == want) {
      ++verified;
    } else {
      if (out.ok) out = {false, Failure{address, want, *got}, "", false};
      ++wrong;
    }
  }
  if (wrong > 0) out.message = std::to_string(wrong) + " byte(s) read back wrong";
  return out;
}

bool readSkips(uint16_t address) {
  return (address >= 0x0008 && address <= 0x0082) || (address >= 0x0280 && address <= 0x07FF);
}

Outcome readRange(bootstrap::Line& line, uint16_t from, uint16_t to,
                  const std::function<void(uint16_t, uint8_t)>& cell, Progress& progress) {
  long done = 0;
  for (unsigned a = from; a <= to; ++a) {
    const auto address = static_cast<uint16_t>(a);
    if (readSkips(address)) continue;
    bootstrap::sendRequest(line, static_cast<uint8_t>(address >> 8),
                           static_cast<uint8_t>(address & 0xFF), kReadData);
    const std::optional<uint8_t> got = bootstrap::readEcho(line, line.now());
    if (!got)
      return {false, Failure{address, kReadData, std::nullopt},
              "no answer within 100 ms reading $" + hex4(address)};
    cell(address, *got);
    progress.done = ++done;
  }
  return {};
}

Outcome ramLoad(bootstrap::Line& line, S1Reader& records, bool await_answer, long& loaded,
                Progress& progress) {
  // The address before the first byte; each byte goes one higher.
  auto address = static_cast<uint8_t>(chip::kRamLoadStart - 1);
  std::string record;
  while (records.next(record)) {
    const std::string data = splitS1(record).data;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
      ++address;
      const uint8_t value = twoDigitByte(data[i], data[i + 1]);
      bootstrap::sendRequest(line, bootstrap::kRamPage, address, value);
      const std::optional<uint8_t> echo = bootstrap::readEcho(line, line.now());
      if (!echo)
        return {false, Failure{address, value, std::nullopt},
                "no echo within 100 ms at $" + hex2(address)};
      if (*echo != value)
        return {false, Failure{address, value, *echo}, "wrong echo at $" + hex2(address)};
      progress.done = ++loaded;
    }
  }
  line.serial.write(std::string(1, static_cast<char>(bootstrap::kStartByte)));
  if (await_answer && !bootstrap::awaitByte(line, line.now() + bootstrap::kEchoTimeout))
    return {false, std::nullopt, "the test program is not running: no byte from it within 100 ms"};
  return {};
}

}  // namespace eepgm::batch
