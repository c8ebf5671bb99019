#pragma once
// What every routine of the program is handed: the machine and the shared
// variables.

#include "platform/platform.h"
#include "platform/state.h"

namespace eepgm {

struct Context {
  Platform& pf;
  State& st;

  Screen& screen() { return pf.screen; }
  Serial& serial() { return pf.serial; }
  Files& files() { return pf.files; }
  double now() { return pf.clock.now(); }

  /// Closes every open file and the serial port, as the DOS CLOSE does.
  void closeAll() {
    pf.serial.close();
    pf.files.closeAll();
  }
};

}  // namespace eepgm
