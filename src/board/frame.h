#pragma once
// One byte crossing a serial line: the bits the sending UART puts on the wire
// for it, and what the receiving UART makes of them when the two ends are
// not set up alike (parity against no parity, 7 data bits against 8, a baud
// rate a few percent off).

#include <cstdint>

namespace eepgm::board {

/// How one end of the line frames a byte.
struct FrameFormat {
  double baud = 9600;
  int data_bits = 8;  // 5 to 9
  char parity = 'N';  // N, O, E, M or S
  int stop_bits = 1;

  /// Bits on the wire for one byte: start, data, parity and stop bits.
  int bits() const { return 1 + data_bits + (parity == 'N' ? 0 : 1) + stop_bits; }
  /// The time one frame takes on the wire, in seconds.
  double seconds() const { return bits() / baud; }
};

/// What a receiver decoded from one frame.
struct Decoded {
  bool received = false;  // false: the start bit did not hold, nothing was seen
  uint16_t data = 0;      // the data bits, LSB first as sent
  bool parity_error = false;
  bool framing_error = false;  // the stop bit was read as 0
};

/// Sends `data` framed as `sender` says and decodes it as `receiver` would:
/// the receiver samples the line at the middle of each of its own bit times
/// from the falling edge of the start bit.  After the sender's last stop bit
/// the line is taken as idle (high), as between bytes that do not follow
/// each other back to back.
Decoded decodeFrame(uint16_t data, const FrameFormat& sender, const FrameFormat& receiver);

}  // namespace eepgm::board
