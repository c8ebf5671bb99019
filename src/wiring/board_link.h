#pragma once
// The controls of a board made by eepgm-board, reached through the control
// socket beside its link: the port to it is a plain pty, and its Reset and
// switch are the board's commands (`reset`, `switch`, `status`).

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
  Switch moveBootstrapSwitch() override;
  /// The board's `status` line on a byte it could not keep, or "".
  std::string fault() override;
  /// Tells the board the program's file, by its absolute path: the board's
  /// folder is not ours.
  void programSource(const std::string& path) override;

 private:
  /// The board's answer to `command`, or nothing when it did not answer or
  /// refused it.
  bool ask(const std::string& command, std::string& text);
  std::string socket_;
};

/// The controls of the board at the link `device` (any path the program
/// may open as COM1): a LinkControls when a board answers at its control
/// socket, else null (a real port, or a board run without the socket).
/// Asks once, and waits a moment at most.
std::unique_ptr<BoardControls> linkControlsFor(const std::string& device);

}  // namespace eepgm
