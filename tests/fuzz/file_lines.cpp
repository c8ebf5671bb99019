// Text files of any bytes are read line by line to their end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/file_system_posix.h"
#include "platform/files.h"
#include "support/temp_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so one folder serves the whole run and each input overwrites the same t.txt.
  static const eepgm::test::TempFolder folder("eepgm-fuzz");
  const std::string& dir = folder.path();
  std::FILE* f = std::fopen((dir + "/t.txt").c_str(), "wb");
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  static eepgm::PosixFileSystem file_system;
  eepgm::Files files(file_system, dir, dir);
  eepgm::Files::Handle h = files.openRead("T.TXT");
  std::size_t total = 0, lines = 0;
  while (!files.eof(h)) {
    total += files.readLine(h).size();
    // Stops a reader that makes no progress towards eof(): for a three-byte input, the fifth line
    // read aborts.
    if (++lines > size + 1) std::abort();
  }
  files.closeAll();
  // The total may fall short of the input's size, but more would mean readLine() returned bytes
  // the file never held.
  if (total > size) std::abort();
  return 0;
}
