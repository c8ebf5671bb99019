/*
 * Builds the terminal, keyboard, files, waiter and commands around one COM1 and gathers them in
 * platform_. The constructor body then makes the links that need finished objects. A built-in
 * board also gets a control channel, polled by both waiter and commands.
 */
#include "wiring/real_platform.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/data_dir.h"
#include "host/serial_trace.h"
#include "platform/host_text.h"

namespace eepgm {

// Members are built in the header's declaration order, not this list's, so screen_ and display_
// must stay declared before presenter_.
RealPlatform::RealPlatform(Signals& signals, Clock& clock, Com1& com1)
    : board_report_(com1.board.get(), "eepgm"),
      files_(file_system_, "/", std::filesystem::current_path().string()),
      display_(signals),
      presenter_(screen_, display_, clock),
      keyboard_(STDIN_FILENO, clock, presenter_, display_, signals),
      waiter_(presenter_, keyboard_, *com1.serial, clock, signals),
      commands_(screen_, keyboard_, waiter_, files_, display_),
      closer_(*com1.serial, "eepgm"),
      platform_{screen_,   display_,     keyboard_,           clock,    waiter_, files_,
                commands_, *com1.serial, com1.controls.get(), &appends_} {
  files_.setShippedFolder(dosFromHost(installedDataDir()));
  waiter_.setBoardControls(com1.controls.get());
  // A trace that can no longer be written says so on the status line.
  if (auto* trace = dynamic_cast<TracingSerial*>(com1.serial.get())) trace->reportOn(screen_);
  if (com1.board != nullptr) {
    control_ = std::make_unique<BoardChannel>(*com1.board, clock);
    if (control_->ok()) {
      waiter_.setPollClient(control_.get());
      commands_.setPollClient(control_.get());
    } else {
      // Neither client was given the pointer, so dropping the channel leaves none dangling.
      control_.reset();
    }
  }
  // A very large file still answers signals, and ESC gives its reading up.
  files_.setReadWatch([&signals, this] {
    signals.check();
    // Takes every waiting key up to ESC: with "a" then ESC queued, "a" is lost and reading stops.
    for (std::string k = keyboard_.poll(); !k.empty(); k = keyboard_.poll())
      if (k == "\x1b") return true;
    return false;
  });
}

}  // namespace eepgm
