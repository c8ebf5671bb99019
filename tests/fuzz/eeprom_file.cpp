// The board's EEPROM file on any file: opened, it puts the file's bytes in
// the EEPROM cells of the image (the others, and the cells a short file does
// not reach, stay as they were); saved, the file is the whole 8 KB image
// whatever its length was; one cell kept changes that byte alone; opened
// again, the cells read back as saved.
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "board/eeprom_store.h"
#include "chip/memory_map.h"
#include "support/temp_folder.h"

namespace {

using eepgm::board::EepromFile;
namespace chip = eepgm::chip;

[[noreturn]] void fail(const char* what, unsigned address) {
  std::fprintf(stderr, "%s at $%04X\n", what, address);
  std::abort();
}

// One folder for the whole run, removed at its end; in memory where the
// machine has a folder there, since every save is flushed to the disk.
const std::string& folder() {
  static const eepgm::test::TempFolder made("eepgm-fuzz-eeprom",
                                            ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "");
  return made.path();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = folder() + "/eeprom.bin";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // What the board holds before the file is read: RAM and all.
  std::array<uint8_t, chip::kAddressSpace> before;
  for (std::size_t a = 0; a < before.size(); ++a) before[a] = static_cast<uint8_t>(a * 7 + 3);
  std::array<uint8_t, chip::kAddressSpace> image = before;
  std::string error, saved;
  {
    EepromFile file;
    if (file.open(path, image, error) != EepromFile::Opened::kHeld) fail("refused", 0);
    for (unsigned a = 0; a < chip::kAddressSpace; ++a) {
      const bool eeprom = chip::isEeprom(chip::areaOf(static_cast<uint16_t>(a)));
      const uint8_t want = eeprom && a < size ? data[a] : before[a];
      if (image[a] != want) fail(eeprom ? "an EEPROM cell not read" : "read into", a);
    }
    // Saved with other cells: the file is the whole image, whatever its
    // length was.
    for (std::size_t a = 0; a < image.size(); ++a) image[a] ^= 0x5A;
    if (!file.save(image, error)) fail("not saved", 0);
    saved = readFile(path);
    if (saved.size() != chip::kAddressSpace)
      fail("saved short", static_cast<unsigned>(saved.size()));
    for (unsigned a = 0; a < chip::kAddressSpace; ++a) {
      const uint8_t want = chip::isEeprom(chip::areaOf(static_cast<uint16_t>(a))) ? image[a] : 0xFF;
      if (static_cast<uint8_t>(saved[a]) != want) fail("saved wrong", a);
    }
    // One cell kept alone changes that cell alone.
    const auto one = static_cast<uint16_t>(size > 1 ? (data[0] << 8 | data[1]) & 0x1FFF : 0x0800);
    image[one] ^= 0xFF;
    if (!file.keep(image, one, error)) fail("not kept", one);
    const std::string kept = readFile(path);
    for (unsigned a = 0; a < chip::kAddressSpace; ++a) {
      const uint8_t want = a == one ? image[a] : static_cast<uint8_t>(saved[a]);
      if (static_cast<uint8_t>(kept[a]) != want) fail("kept wrong", a);
    }
    saved = kept;
  }
  std::array<uint8_t, chip::kAddressSpace> again = before;
  EepromFile file;
  if (file.open(path, again, error) != EepromFile::Opened::kHeld) fail("refused again", 0);
  for (unsigned a = 0; a < chip::kAddressSpace; ++a)
    if (chip::isEeprom(chip::areaOf(static_cast<uint16_t>(a))) &&
        again[a] != static_cast<uint8_t>(saved[a]))
      fail("read back wrong", a);
  return 0;
}
