/*
 * Runs one routine through runOn with the host's state; the shorter overload supplies the host's
 * platform.
 */
#include "support/state_host.h"

namespace eepgm::test {

RunResult runRoutine(StateHost& m, Platform& pf, const Routine& routine) {
  return runOn(m, pf, [&](Platform& p) { routine(p, m.state); });
}

RunResult runRoutine(StateHost& m, const Routine& routine) {
  return runRoutine(m, *m.platform, routine);
}

}  // namespace eepgm::test
