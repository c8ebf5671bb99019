#pragma once
// The rules by which a waiter decides whether to block, shared by the real
// waiter and the test one, so that the tests prove the rules the program
// runs by.

#include <cstddef>
#include <cstdint>

#include "platform/serial.h"

namespace eepgm {

/// What a wait does about the serial port.
enum class PortWake {
  kNow,        // bytes the caller has not seen yet: the wait ends at once
  kWatch,      // nothing waiting: bytes arriving end the wait
  kLookLater,  // bytes the caller has seen and left unread (a prompt that
               // waits for a key only): they must not end the wait again,
               // so the port is left out, and the wait ends now and then
               // for the caller to look for more
};

/// What the port held and what the caller did, as a waiter sees it.
struct PortLook {
  std::size_t waiting = 0;       // bytes waiting now
  std::uint64_t reads = 0;       // the port's count of reads now
  std::uint64_t reads_last = 0;  // the count of reads at the last wait
  bool first = true;             // no wait has looked at the open port yet
};

/// Bytes waiting are left unread when the caller has not read since the
/// last wait; when it has (a reader with more to take, or a byte that came
/// after it took the last), they are its to see now.  The counts of bytes
/// do not tell: two waits that each find one new byte find the same count.
PortWake portWake(const PortLook& look);

/// The frame clock: the screen is presented at most this often.
inline constexpr double kFrameSeconds = 1.0 / 30;

/// When a wait presents the screen.
enum class Present {
  kNo,       // nothing new, or the caller will be back before the frame
  kNow,      // presented now
  kAtFrame,  // the wait ends by the next frame, which presents it
  kLate,     // the port's answer, due well within a frame, ends the wait and
             // the wait after it presents; the wait ends a frame after the
             // due one at the latest, should the answer not come
};

/// The screen is presented when it has changed, at most once a frame, and
/// at once before a wait that blocks for a key alone (the port closed): so
/// a burn presents some 30 times a second, not once a byte, a flood whose
/// bytes wait unread (or ring the bell by the thousand) no more often, and
/// what a prompt shows is there before it waits.  `blocks`: the wait is
/// about to block; `port_open`: the port is open, so bytes may come;
/// `answer_due`: the wait is for the port alone, whose answer is due soon
/// (an echo): a frame that falls due meanwhile goes out with the wake the
/// answer brings, a byte's time late at most, at no wake of its own.
Present presentRule(bool changed, double now, double next_frame, bool blocks, bool port_open,
                    bool answer_due = false);

/// What the last wait saw of the port; one for each waiter.
class PortWatch {
 public:
  /// Looks at `serial` as a wait starts and decides by portWake; a closed
  /// port is kWatch (and the next open starts afresh).  Throws as
  /// Serial::waiting() does.
  PortWake look(Serial& serial);

 private:
  PortLook last_;
};

}  // namespace eepgm
