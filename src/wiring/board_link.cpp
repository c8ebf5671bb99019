#include "wiring/board_link.h"

#include <string_view>

#include "host/control_channel.h"

namespace eepgm {

namespace {

// The look at the port's open decides what the port is until its next
// open: a board found there is reached through its socket, anything else
// is taken for a real port, whose Reset nobody presses.  A board that
// listens counts as there without being asked anything: one held up (a
// loaded machine, its EEPROM file written through to a busy disk) answers
// once it runs again, and one that is stopped (in a debugger, or by ^Z)
// must not hold the open.  Where nothing listens (a real adapter, a board
// ended or run without its socket) the look fails at once.
// A press, or the switch asked for at a key or at the start of a reset
// wait: the board takes the command whether or not its answer comes in
// time, and a board slower than this is not worth hanging the key or the
// wait for.
constexpr double kControlTimeout = 0.5;

// "switch=user erase=on chip=running", then a line on a byte not kept;
// "switch=user" alone after "switch other".
constexpr std::string_view kAtUser = "switch=user";
constexpr std::string_view kAtBootstrap = "switch=bootstrap";
constexpr std::string_view kNotKept = "not kept: ";

BoardControls::Switch switchOf(std::string_view status) {
  if (status.starts_with(kAtUser)) return BoardControls::Switch::kUser;
  if (status.starts_with(kAtBootstrap)) return BoardControls::Switch::kBootstrap;
  return BoardControls::Switch::kUnknown;
}

}  // namespace

bool LinkControls::ask(const std::string& command, std::string& text, double timeout) {
  ControlReply reply;
  std::string error;
  if (!controlRequest(socket_, command, timeout, reply, error) || !reply.ok) return false;
  text = std::move(reply.text);
  return true;
}

bool LinkControls::ask(const std::string& command, std::string& text) {
  return ask(command, text, kControlTimeout);
}

bool LinkControls::pressReset() {
  std::string text;
  return ask("reset", text);
}

BoardControls::Switch LinkControls::bootstrapSwitch() {
  std::string status;
  return ask("status", status) ? switchOf(status) : Switch::kUnknown;
}

// One request, which moves the switch whichever way it stands and answers
// where it went: a look at the switch first would be a second answer to
// wait for, and a board slow to give it would lose the press.
BoardControls::Switch LinkControls::moveBootstrapSwitch() {
  std::string now;
  return ask("switch other", now) ? switchOf(now) : Switch::kUnknown;
}

std::string LinkControls::fault() {
  std::string status;
  if (!ask("status", status)) return {};
  const std::size_t at = status.find(kNotKept);
  if (at == std::string::npos) return {};
  const std::size_t from = at + kNotKept.size();
  const std::size_t eol = status.find('\n', from);
  return status.substr(from, eol == std::string::npos ? std::string::npos : eol - from);
}

void LinkControls::programSource(const std::string& path) {
  std::string text;
  ask("symbols " + absoluteFromCwd(path), text);
}

bool LinkControls::listens() {
  std::string error;
  return boardListens(socket_, error);
}

DeviceControls::DeviceControls(const std::string& device, std::unique_ptr<BoardControls> otherwise)
    : socket_(controlSocketPath(device)), otherwise_(std::move(otherwise)) {}

void DeviceControls::look() {
  auto link = std::make_unique<LinkControls>(socket_);
  if (link->listens()) {
    link_ = std::move(link);
  } else {
    link_.reset();
  }
}

}  // namespace eepgm
