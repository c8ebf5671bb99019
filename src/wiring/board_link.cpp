#include "wiring/board_link.h"

#include <string_view>

#include "host/control_channel.h"

namespace eepgm {

namespace {

// A real adapter has no control socket: the look fails at once.  A board
// that takes longer than this to answer has had its Reset pressed all the
// same, or is not worth hanging the reset wait or a key for.
constexpr double kControlTimeout = 0.5;

// "switch=user erase=on chip=running", then a line on a byte not kept.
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

BoardControls::Switch LinkControls::moveBootstrapSwitch() {
  const Switch now = bootstrapSwitch();
  if (now == Switch::kUnknown) return now;
  const bool to_user = now == Switch::kBootstrap;
  std::string text;
  if (!ask(to_user ? "switch user" : "switch bootstrap", text)) return Switch::kUnknown;
  return to_user ? Switch::kUser : Switch::kBootstrap;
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

bool LinkControls::answers() {
  std::string status;
  return ask("status", status) && switchOf(status) != Switch::kUnknown;
}

DeviceControls::DeviceControls(const std::string& device, std::unique_ptr<BoardControls> otherwise)
    : socket_(controlSocketPath(device)), otherwise_(std::move(otherwise)) {}

void DeviceControls::look() {
  auto link = std::make_unique<LinkControls>(socket_);
  if (link->answers()) {
    link_ = std::move(link);
  } else {
    link_.reset();
  }
}

}  // namespace eepgm
