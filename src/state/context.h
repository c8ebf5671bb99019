#pragma once
// What every routine of the program is handed: the machine and the shared
// variables.

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/platform.h"
#include "state/state.h"

namespace eepgm {

struct Context {
  Platform& pf;
  State& st;

  Screen& screen() { return pf.screen; }
  Serial& serial() { return pf.serial; }
  Files& files() { return pf.files; }
  double now() { return pf.clock.now(); }
  Console console() { return consoleOf(pf); }

  /// Closes every open file and the serial port, as the DOS CLOSE does.
  void closeAll() {
    pf.serial.close();
    pf.files.closeAll();
  }
};

// The console routines on the whole context, for the routines that still
// take it.
inline std::string waitKey(Platform& pf) { return waitKey(consoleOf(pf)); }
inline void dropTypeAhead(Platform& pf) { dropTypeAhead(pf.keyboard); }
inline void pressAnyKey(Context& ctx, std::string_view suffix = "") {
  pressAnyKey(ctx.console(), ctx.st.lastkey, suffix);
}
inline std::string lineInput(Context& ctx, std::string_view prompt = "") {
  return lineInput(ctx.console(), prompt);
}

}  // namespace eepgm
