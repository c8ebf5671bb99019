#pragma once
// The controls of a board made by eepgm-board, reached through the control
// socket beside its link: the port to it is a plain pty, and its Reset and
// switch are the board's commands (`reset`, `switch other`, `status`).  Such a
// board may be started, restarted or ended while the program runs, so a
// device's controls look for it again at each open of the port.

#include <memory>
#include <string>

#include "platform/board_controls.h"

namespace eepgm {

class LinkControls : public BoardControls {
 public:
  /// The board answering at `socket_path`.
  explicit LinkControls(std::string socket_path) : socket_(std::move(socket_path)) {}
  bool pressReset() override;
  /// The switch as the board's `status` tells it; kUnknown when the board
  /// does not answer in a moment.
  Switch bootstrapSwitch() override;
  bool movesSwitch() const override { return true; }
  /// The board's `switch other`: the switch moved in one request, and where
  /// the board says it is now; kUnknown when the answer does not come in a
  /// moment (the board moves it all the same).
  Switch moveBootstrapSwitch() override;
  /// The board's `status` line on a byte it could not keep, or "".
  std::string fault() override;
  /// Tells the board the program's file, by its absolute path: the board's
  /// folder is not ours.
  void programSource(const std::string& path) override;
  /// True when a board of this user's listens at the socket, whether or
  /// not it answers now (a loaded machine, its EEPROM file being written,
  /// a board stopped): nothing is asked, and nothing waited for.  False at
  /// once where nothing listens there (a real adapter, a board ended or run
  /// without its socket).
  bool listens();

 private:
  /// The board's answer to `command` within `timeout` seconds, or nothing
  /// when it did not answer or refused it.
  bool ask(const std::string& command, std::string& text, double timeout);
  bool ask(const std::string& command, std::string& text);
  std::string socket_;
};

/// The controls of a device that may be an eepgm-board link, as the port's
/// last open found them (look()): the board's, through its socket, while
/// one listened there; else `otherwise` (a Reset on the adapter's modem
/// line), or none at all (reaches() false: a real port).
class DeviceControls : public BoardControls {
 public:
  /// The board's socket is looked for where eepgm-board makes it for a
  /// link at `device`, as the path names it now.
  DeviceControls(const std::string& device, std::unique_ptr<BoardControls> otherwise);
  /// Looks for the board beside the device, as the port's open does: a
  /// board started or restarted since is reached from now on, and one that
  /// went away no longer is.
  void look();
  bool reaches() const override { return now() != nullptr; }
  bool pressReset() override { return now() != nullptr && now()->pressReset(); }
  Switch bootstrapSwitch() override {
    return now() != nullptr ? now()->bootstrapSwitch() : Switch::kUnknown;
  }
  bool movesSwitch() const override { return now() != nullptr && now()->movesSwitch(); }
  Switch moveBootstrapSwitch() override {
    return now() != nullptr ? now()->moveBootstrapSwitch() : Switch::kUnknown;
  }
  std::string fault() override { return now() != nullptr ? now()->fault() : std::string(); }
  std::string notice() override { return now() != nullptr ? now()->notice() : std::string(); }
  void programSource(const std::string& path) override {
    if (now() != nullptr) now()->programSource(path);
  }

 private:
  BoardControls* now() const { return link_ != nullptr ? link_.get() : otherwise_.get(); }
  std::string socket_;
  std::unique_ptr<BoardControls> link_;
  std::unique_ptr<BoardControls> otherwise_;
};

}  // namespace eepgm
