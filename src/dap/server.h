#pragma once
// The debug adapter's loop: messages from the editor on one descriptor,
// responses and events to it on another, the session's board run between
// them.

namespace eepgm::dap {

/// Serves one debugging session on `in` and `out` (eepgm-board --dap: its
/// standard input and output) until the editor disconnects, closes its end
/// or a signal (SIGINT, SIGTERM, SIGHUP) ends it; the board's EEPROM is
/// saved at the end.  Nothing but messages is written to `out`.  Returns
/// the exit status: 0, or 1 when the descriptors fail.
int serveDebugAdapter(int in, int out);

}  // namespace eepgm::dap
