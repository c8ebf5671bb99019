/*
 * Derives the timer's state from a cycle count instead of stepping it. plan() computes the cycles
 * of the next overflow and compares, advance() turns those that have passed into flags and plans
 * again, and CPU accesses call advance() first so that they act on current flags. The CPU clears a
 * flag in two steps: a TSR read remembers it in seen_, and an access to the matching low byte then
 * drops it. Times passed in are expected not to run backwards between resets.
 */
#include "board/timer.h"

#include <algorithm>

namespace eepgm::board {

// The compare registers, captures and pin levels are left alone. plan() must come last, since it
// works from synced_ and the inhibit flags set here.
void Timer::reset() {
  tcr_ = kTcrReset;
  tsr_ = kTsrReset;
  seen_ = 0;
  ocr1_inhibited_ = ocr2_inhibited_ = false;
  icr1_held_ = icr2_held_ = false;
  lsb_buffered_ = false;
  synced_ = 0;
  plan();
}

// The result lies strictly after `after`. For value 0 from cycle 0, tick is 1 and the counter
// there is $FFFD, so distance is 3 and the answer is (1 + 3) * 4 = cycle 16. The 16-bit cast makes
// the distance wrap; a value matched right at `after` comes round again 65536 counts later.
uint64_t Timer::nextCount(uint16_t value, uint64_t after) {
  uint64_t tick = after / kPrescaler + 1;  // the first count after `after`
  auto distance = static_cast<uint16_t>(value - counterAt(tick * kPrescaler));
  return (tick + distance) * kPrescaler;
}

// Must run after each change to synced_, a compare register or an inhibit flag, or the planned
// cycles go stale.
void Timer::plan() {
  next_overflow_ = nextCount(0x0000, synced_);
  next_ocf1_ = ocr1_inhibited_ ? kNever : nextCount(ocr1_, synced_);
  next_ocf2_ = ocr2_inhibited_ ? kNever : nextCount(ocr2_, synced_);
  next_change_ = std::min({next_overflow_, next_ocf1_, next_ocf2_});
}

uint8_t Timer::flagsAt(uint64_t now) const {
  uint8_t f = tsr_;
  if (next_overflow_ <= now) f |= kTof;
  if (next_ocf1_ <= now) f |= kOcf1;
  if (next_ocf2_ <= now) f |= kOcf2;
  return f;
}

// The flags are taken from the old plan before synced_ moves on. If several overflows have passed,
// they leave just one TOF, as a flag cannot count.
void Timer::advance(uint64_t now) {
  if (now <= synced_) return;
  tsr_ = flagsAt(now);
  synced_ = now;
  plan();
}

uint64_t Timer::nextInterrupt() const {
  uint64_t e = kNever;
  if (tcr_ & kToie) e = next_overflow_;
  if (tcr_ & kOcie) e = std::min({e, next_ocf1_, next_ocf2_});
  return e;
}

uint16_t Timer::pendingVector() const {
  if ((tcr_ & kIcie) && (tsr_ & (kIcf1 | kIcf2))) return kCaptureVector;
  if ((tcr_ & kOcie) && (tsr_ & (kOcf1 | kOcf2))) return kCompareVector;
  if ((tcr_ & kToie) && (tsr_ & kTof)) return kOverflowVector;
  return 0;
}

// The bit also leaves seen_, so a flag that rises again needs a new TSR read before it can be
// cleared.
void Timer::clearStep(uint8_t flag) {
  tsr_ &= static_cast<uint8_t>(~(seen_ & flag));
  seen_ &= static_cast<uint8_t>(~flag);
}

uint8_t Timer::peek(uint16_t address, uint64_t now) const {
  uint16_t count = counterAt(now);
  switch (address) {
    case kTcr:
      return tcr_;
    case kTsr:
      // Includes flags that are due by `now` but not yet stored in tsr_.
      return flagsAt(now);
    case kIcr1High:
      return static_cast<uint8_t>(icr1_ >> 8);
    case kIcr1Low:
      return static_cast<uint8_t>(icr1_);
    case kOcr1High:
      return static_cast<uint8_t>(ocr1_ >> 8);
    case kOcr1Low:
      return static_cast<uint8_t>(ocr1_);
    case kCounterHigh:
    case kAltCounterHigh:
      return static_cast<uint8_t>(count >> 8);
    case kCounterLow:
    case kAltCounterLow:
      // After an MSB read the LSB comes from the buffer, so the two halves belong to the same
      // count: $12FF read high byte first gives $12 and $FF, even if the counter has reached $1300
      // in between.
      return lsb_buffered_ ? lsb_buffer_ : static_cast<uint8_t>(count);
    case kIcr2High:
      return static_cast<uint8_t>(icr2_ >> 8);
    case kIcr2Low:
      return static_cast<uint8_t>(icr2_);
    case kOcr2High:
      return static_cast<uint8_t>(ocr2_ >> 8);
    case kOcr2Low:
      return static_cast<uint8_t>(ocr2_);
    default:
      return 0;
  }
}

uint8_t Timer::read(uint16_t address, uint64_t now) {
  advance(now);
  // Taken before the side effects below, which for a low counter byte would release the buffer and
  // lose the held value.
  uint8_t v = peek(address, now);
  switch (address) {
    case kTsr:
      seen_ = tsr_;
      break;
    case kIcr1High:
      // The capture's LSB is held until it is read.
      icr1_held_ = true;
      break;
    case kIcr1Low:
      icr1_held_ = false;
      clearStep(kIcf1);
      break;
    case kOcr1Low:
      clearStep(kOcf1);
      break;
    case kCounterHigh:
    case kAltCounterHigh:
      // The first MSB read puts the LSB into the buffer, which later MSB
      // reads leave as it is until the LSB is read.
      if (!lsb_buffered_) lsb_buffer_ = static_cast<uint8_t>(counterAt(now));
      lsb_buffered_ = true;
      break;
    case kCounterLow:
      lsb_buffered_ = false;
      clearStep(kTof);
      break;
    case kAltCounterLow:
      // The alternate counter differs only here: its LSB leaves TOF alone.
      lsb_buffered_ = false;
      break;
    case kIcr2High:
      icr2_held_ = true;
      break;
    case kIcr2Low:
      icr2_held_ = false;
      clearStep(kIcf2);
      break;
    case kOcr2Low:
      clearStep(kOcf2);
      break;
    default:
      break;
  }
  return v;
}

void Timer::write(uint16_t address, uint8_t value, uint64_t now) {
  advance(now);
  switch (address) {
    case kTcr:
      tcr_ = value;
      break;
    case kOcr1High:
      // A write of the MSB stops the compares until the LSB is written too,
      // so that no match comes from half a new value.
      ocr1_ = static_cast<uint16_t>(value << 8 | (ocr1_ & 0xFF));
      ocr1_inhibited_ = true;
      plan();
      break;
    case kOcr1Low:
      ocr1_ = static_cast<uint16_t>((ocr1_ & 0xFF00) | value);
      ocr1_inhibited_ = false;
      clearStep(kOcf1);
      // The match is planned from the complete new value, and only for a cycle after `now`: a
      // value equal to the present count waits a full turn of the counter.
      plan();
      break;
    case kOcr2High:
      ocr2_ = static_cast<uint16_t>(value << 8 | (ocr2_ & 0xFF));
      ocr2_inhibited_ = true;
      plan();
      break;
    case kOcr2Low:
      ocr2_ = static_cast<uint16_t>((ocr2_ & 0xFF00) | value);
      ocr2_inhibited_ = false;
      clearStep(kOcf2);
      plan();
      break;
    default:  // TSR, the counters and the captures are read-only
      break;
  }
}

// While the low byte is held, only the high byte follows the counter: count $1234 with $56 held
// gives $1256. The flag is set either way.
void Timer::capture(uint16_t& icr, bool held, uint8_t flag, uint64_t now) {
  uint16_t count = counterAt(now);
  icr = held ? static_cast<uint16_t>((count & 0xFF00) | (icr & 0xFF)) : count;
  tsr_ |= flag;
}

void Timer::setCapturePins(bool tcap1, bool tcap2, uint64_t now) {
  advance(now);
  // TCAP1 captures on the edge IEDG1 selects (1: rising); TCAP2 only on a
  // falling one.
  bool rising1 = tcap1 && !tcap1_, falling1 = !tcap1 && tcap1_;
  // Both pins start high, so a first call that passes low already counts as a falling edge.
  if ((tcr_ & kIedg1) ? rising1 : falling1) capture(icr1_, icr1_held_, kIcf1, now);
  if (!tcap2 && tcap2_) capture(icr2_, icr2_held_, kIcf2, now);
  // Stored last, because the edge tests above compare against the old levels.
  tcap1_ = tcap1;
  tcap2_ = tcap2;
}

}  // namespace eepgm::board
