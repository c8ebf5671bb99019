#include "board/sci.h"

namespace eepgm::board {
namespace {

// SCP1:SCP0 of BAUD choose this prescaler.
constexpr int kPrescaler[4] = {1, 3, 4, 13};

}  // namespace

Sci::Sci(double bus_hz, bool instant, Transmit transmit)
    : bus_hz_(bus_hz), instant_(instant), transmit_(std::move(transmit)) {}

void Sci::reset() {
  baud_ = sccr1_ = sccr2_ = 0;
  scsr_ = kTdre | kTc;
  rdr_ = tdr_ = 0;
  tdr_full_ = shifting_ = false;
  tx_end_ = idle_at_ = kNever;
  idle_armed_ = false;
  seen_ = 0;
}

FrameFormat Sci::txFormat() const {
  FrameFormat f;
  f.baud = bus_hz_ / (16.0 * kPrescaler[baud_ >> 6 & 3] * (1 << (baud_ >> 3 & 7)));
  f.data_bits = sccr1_ & kM ? 9 : 8;
  return f;
}

FrameFormat Sci::rxFormat() const {
  FrameFormat f;
  f.baud = bus_hz_ / (16.0 * kPrescaler[baud_ >> 6 & 3] * (1 << (baud_ & 7)));
  f.data_bits = sccr1_ & kM ? 9 : 8;
  return f;
}

double Sci::frameSeconds(const FrameFormat& f) const { return instant_ ? 0.0 : f.seconds(); }

uint8_t Sci::peek(uint16_t address) const {
  switch (address) {
    case kBaud:
      return baud_;
    case kSccr1:
      return sccr1_;
    case kSccr2:
      return sccr2_;
    case kScsr:
      return scsr_;
    case kScdr:
      return static_cast<uint8_t>(rdr_);
    default:
      return 0;
  }
}

uint8_t Sci::read(uint16_t address) {
  if (address == kScsr) {
    seen_ = scsr_;
  } else if (address == kScdr) {
    // The second step: a read of SCDR clears the receive flags that the
    // last SCSR read found set, and no others.
    constexpr uint8_t kReceiveFlags = kRdrf | kIdle | kOr | kNf | kFe;
    scsr_ &= static_cast<uint8_t>(~(seen_ & kReceiveFlags));
    seen_ &= static_cast<uint8_t>(~kReceiveFlags);
  }
  return peek(address);
}

void Sci::write(uint16_t address, uint8_t value, double now) {
  switch (address) {
    case kBaud:
      baud_ = value;
      break;
    case kSccr1:
      // R8 is the receiver's and cannot be written.
      sccr1_ = static_cast<uint8_t>((sccr1_ & kR8) | (value & ~kR8));
      break;
    case kSccr2:
      sccr2_ = value;
      break;
    case kScdr:
      // TC clears only by the two steps; TDRE follows the data register,
      // which this write fills.
      if (seen_ & kTc) scsr_ &= static_cast<uint8_t>(~kTc);
      seen_ &= static_cast<uint8_t>(~(kTdre | kTc));
      if (!(sccr2_ & kTe)) break;
      tdr_ = static_cast<uint16_t>(value | (sccr1_ & kT8 ? 0x100 : 0));
      tdr_full_ = true;
      scsr_ &= static_cast<uint8_t>(~kTdre);
      loadShift(now);
      break;
    default:  // SCSR is read-only
      break;
  }
}

bool Sci::send(uint8_t byte, double now) {
  if (tdr_full_) return false;
  tdr_ = byte;
  tdr_full_ = true;
  scsr_ &= static_cast<uint8_t>(~(kTdre | kTc));
  loadShift(now);
  return true;
}

void Sci::loadShift(double now) {
  while (!shifting_ && tdr_full_) {
    FrameFormat f = txFormat();
    shifting_ = true;
    tdr_full_ = false;
    scsr_ |= kTdre;
    uint16_t data = tdr_;
    tx_end_ = now + frameSeconds(f);
    transmit_(data, f, now);
    if (tx_end_ > now) break;
    // An instant line is free again at once.
    shifting_ = false;
    tx_end_ = kNever;
    if (!tdr_full_) scsr_ |= kTc;
  }
}

void Sci::advance(double now) {
  while (tx_end_ <= now) {
    double t = tx_end_;
    shifting_ = false;
    tx_end_ = kNever;
    if (tdr_full_) {
      loadShift(t);
    } else {
      scsr_ |= kTc;
    }
  }
  if (idle_at_ <= now) {
    idle_at_ = kNever;
    if (idle_armed_ && (sccr2_ & kRe) && !(sccr2_ & kRwu)) {
      scsr_ |= kIdle;
      idle_armed_ = false;
    }
  }
}

void Sci::receive(const Decoded& frame, double now) {
  if (!(sccr2_ & kRe) || (sccr2_ & kRwu)) return;
  // IDLE needs a whole frame time of quiet line, even on an instant line.
  idle_at_ = now + rxFormat().seconds();
  if (!frame.received) return;
  idle_armed_ = true;
  if (scsr_ & kRdrf) {
    scsr_ |= kOr;  // the new byte is lost; SCDR keeps the old one
    return;
  }
  rdr_ = frame.data & 0xFF;
  sccr1_ = static_cast<uint8_t>((sccr1_ & ~kR8) | (frame.data & 0x100 ? kR8 : 0));
  scsr_ = static_cast<uint8_t>((scsr_ & ~(kFe | kNf)) | kRdrf | (frame.framing_error ? kFe : 0));
}

void Sci::lineBusy(double start) {
  if (start < idle_at_) idle_at_ = kNever;
}

uint16_t Sci::pendingVector() const {
  bool pending = ((sccr2_ & kTie) && (scsr_ & kTdre)) || ((sccr2_ & kTcie) && (scsr_ & kTc)) ||
                 ((sccr2_ & kRie) && (scsr_ & (kRdrf | kOr))) ||
                 ((sccr2_ & kIlie) && (scsr_ & kIdle));
  return pending ? kVector : 0;
}

}  // namespace eepgm::board
