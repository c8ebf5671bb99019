#include "wiring/com1.h"

#include <cstdio>
#include <limits>
#include <utility>

#include "board/options.h"
#include "host/serial_posix.h"
#include "host/serial_trace.h"
#include "platform/errors.h"
#include "wiring/board_commands.h"
#include "wiring/board_events.h"
#include "wiring/board_link.h"
#include "wiring/serial_sim.h"

namespace eepgm {

namespace {

constexpr std::string_view kSim = "sim";
constexpr std::string_view kSimFile = "sim:";

// True for a port word that names the built-in board.
bool isBuiltInBoard(std::string_view port) {
  return port.empty() || port == kSim || port.starts_with(kSimFile);
}

}  // namespace

Com1 makeCom1(const Com1Setup& setup, Clock& clock) {
  Com1 com1;
  if (isBuiltInBoard(setup.port)) {
    board::Config config;
    config.line_timing = true;
    config.keep_wire = false;
    config.eeprom_file = board::defaultEepromFile();
    std::string error;
    if (!board::applyOptions(config, setup.board_words, error))
      throw Com1Error(Com1Error::Kind::kBoardWords, error);
    // The board's own file, named with the port, goes before the words'.
    if (setup.port.starts_with(kSimFile)) config.eeprom_file = setup.port.substr(kSimFile.size());
    com1.board = std::make_unique<board::Board>(std::move(config));
    // A file another board holds is told as a port in use, at each open.
    if (!com1.board->lastError().empty() && !com1.board->eepromBusy())
      throw Com1Error(Com1Error::Kind::kEepromFile, com1.board->lastError());
    auto port = std::make_unique<SimSerial>(*com1.board, clock);
    com1.controls = std::make_unique<SimControls>(*com1.board, *port, clock);
    com1.serial = std::move(port);
  } else {
    com1.serial = std::make_unique<PosixSerial>(setup.port);
    com1.controls = linkControlsFor(setup.port);
  }
  if (!setup.trace_file.empty())
    com1.serial = std::make_unique<TracingSerial>(std::move(com1.serial), clock, setup.trace_file);
  return com1;
}

BoardChannel::BoardChannel(board::Board& board, Clock& clock, std::string path)
    : board_(board), clock_(clock), server_(std::move(path)) {
  server_.setEventSource([this] { board::publishBoardEvents(board_, server_, clock_.now()); });
}

void BoardChannel::addPollFds(std::vector<pollfd>& fds) {
  if (server_.wantsEvents(ControlEvent::kStop) || server_.wantsEvents(ControlEvent::kSci)) {
    server_.pollEvents();
    server_.wakeAt(board_.nextEvent(clock_.now()));
  } else {
    server_.wakeAt(std::numeric_limits<double>::infinity());
  }
  server_.addPollFds(fds);
}

void BoardChannel::service(const std::vector<pollfd>& fds) {
  server_.service(fds, [&](std::string_view command) {
    return board::runBoardCommand(board_, command, clock_.now());
  });
}

PortCloser::~PortCloser() {
  try {
    serial_.close();
  } catch (const DosError& e) {
    std::fprintf(stderr, "%s: closing COM1: %s\n", program_.c_str(), e.what());
  }
}

BoardReport::~BoardReport() {
  if (board_ != nullptr && !board_->lastError().empty())
    std::fprintf(stderr, "%s: the simulated board's EEPROM: %s\n", program_.c_str(),
                 board_->lastError().c_str());
}

}  // namespace eepgm
