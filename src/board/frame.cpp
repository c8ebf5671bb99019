#include "board/frame.h"

#include <bit>
#include <cmath>

namespace eepgm::board {
namespace {

// The parity bit a sender adds to `data`, or what a receiver expects.
int parityBit(char parity, uint16_t data) {
  int ones = std::popcount(static_cast<unsigned>(data));
  switch (parity) {
    case 'E':
      return ones & 1;
    case 'O':
      return (ones & 1) ^ 1;
    case 'M':
      return 1;
    default:  // 'S'
      return 0;
  }
}

}  // namespace

Decoded decodeFrame(uint16_t data, const FrameFormat& sender, const FrameFormat& receiver) {
  // The sender's frame as line levels, bit by bit.
  int levels[16];
  int n = 0;
  levels[n++] = 0;
  uint16_t sent = data & ((1u << sender.data_bits) - 1);
  for (int i = 0; i < sender.data_bits; ++i) levels[n++] = (sent >> i) & 1;
  if (sender.parity != 'N') levels[n++] = parityBit(sender.parity, sent);
  for (int i = 0; i < sender.stop_bits; ++i) levels[n++] = 1;

  // The receiver's k-th sample falls at (k + 1/2) of its bit times, which is
  // this many of the sender's bit times into the frame.
  double ratio = sender.baud / receiver.baud;
  auto sample = [&](int k) {
    double at = (k + 0.5) * ratio;
    int i = static_cast<int>(std::floor(at));
    return i < n ? levels[i] : 1;
  };

  Decoded d;
  if (sample(0) != 0) return d;
  d.received = true;
  int k = 1;
  for (int i = 0; i < receiver.data_bits; ++i, ++k) d.data |= static_cast<uint16_t>(sample(k) << i);
  if (receiver.parity != 'N') {
    d.parity_error = sample(k) != parityBit(receiver.parity, d.data);
    ++k;
  }
  d.framing_error = sample(k) != 1;
  return d;
}

}  // namespace eepgm::board
