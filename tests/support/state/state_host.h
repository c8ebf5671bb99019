#pragma once
// The platform's test set (support/test_host.h) with the program state that
// the routines share, and the runs of one routine on it.

#include <functional>

#include "state/state.h"
#include "support/test_host.h"

namespace eepgm::test {

class StateHost : public TestHost {
 public:
  State state;
};

/// One routine of the program, handed the machine and the program state.
using Routine = std::function<void(Platform&, State&)>;

/// Runs one routine until it returns or the script ends.  Throws
/// ChecksNotRun.
RunResult runRoutine(StateHost& m, const Routine& routine);
/// The same on a platform of the test's own (another line on COM1, say)
/// with the host's script and state.
RunResult runRoutine(StateHost& m, Platform& pf, const Routine& routine);

}  // namespace eepgm::test
