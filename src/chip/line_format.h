#pragma once
// A serial line's settings as one end of it is set up: the framing of each
// byte (baud rate, parity, data bits, stop bits) and whether bytes pass
// unchanged (BIN).  The program's port text sets it for COM1 (platform/
// serial.h); the simulated board frames the PC's bytes with it.

namespace eepgm::chip {

// By default 9600,N,8,1, as the chip's bootstrap ROM talks.
struct LineFormat {
  int baud = 9600;
  char parity = 'N';  // N, O, E, M or S
  int data_bits = 8;  // 5 to 8
  int stop_bits = 1;  // 1 or 2
  // BIN: every byte passes unchanged.  A setting of the PC's port; the
  // board's end of the line takes every byte as it comes whatever it says.
  bool bin = false;

  bool operator==(const LineFormat&) const = default;
};

}  // namespace eepgm::chip
