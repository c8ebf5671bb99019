#include "wiring/com1.h"

#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>
#include <utility>

#include "board/options.h"
#include "host/serial_posix.h"
#include "host/serial_trace.h"
#include "platform/errors.h"
#include "wiring/board_commands.h"
#include "wiring/board_events.h"
#include "wiring/board_link.h"
#include "wiring/modem_line_reset.h"
#include "wiring/serial_sim.h"

namespace eepgm {

namespace {

constexpr std::string_view kSim = "sim";
constexpr std::string_view kSimFile = "sim:";

// How long a device may take no byte before a write gives up, in seconds.
constexpr double kWriteTimeout = 3.0;

// A pause in real time, until `clock` reaches the time given.
ModemLineReset::Pause pauseOn(Clock& clock) {
  return [&clock](double until) {
    for (double left; (left = until - clock.now()) > 0;)
      std::this_thread::sleep_for(std::chrono::duration<double>(left));
  };
}

// True for a port word that names the built-in board.
bool isBuiltInBoard(std::string_view port) {
  // Only the whole word or the prefix with its colon counts: "simx" is a device path.
  return port.empty() || port == kSim || port.starts_with(kSimFile);
}

// A device whose board's controls are looked for at each open of the port,
// once it is open: an eepgm-board started or restarted since the last open
// is found then, and one that went away is not.
class LookingPort : public Serial {
 public:
  explicit LookingPort(std::unique_ptr<Serial> inner) : inner_(std::move(inner)) {}
  void lookWith(DeviceControls* controls) { controls_ = controls; }
  void open(std::string_view spec) override {
    inner_->open(spec);
    if (controls_ != nullptr) controls_->look();
  }
  void close() override { inner_->close(); }
  bool isOpen() const override { return inner_->isOpen(); }
  std::size_t waiting() override { return inner_->waiting(); }
  std::string read(std::size_t n) override { return inner_->read(n); }
  std::uint64_t reads() const override { return inner_->reads(); }
  void write(std::string_view bytes) override { inner_->write(bytes); }
  std::string describe() const override { return inner_->describe(); }
  int pollFd() const override { return inner_->pollFd(); }
  std::size_t buffered() override { return inner_->buffered(); }
  void pollResult(short revents) override { inner_->pollResult(revents); }

 private:
  std::unique_ptr<Serial> inner_;
  DeviceControls* controls_ = nullptr;
};

}  // namespace

Com1 makeCom1(const Com1Setup& setup, Clock& clock, const ResetMethod& reset) {
  Com1 com1;
  PosixSerial* device = nullptr;
  LookingPort* looking = nullptr;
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
    auto port = std::make_unique<PosixSerial>(setup.port, kWriteTimeout, reset);
    device = port.get();
    auto looks = std::make_unique<LookingPort>(std::move(port));
    looking = looks.get();
    com1.serial = std::move(looks);
  }
  if (!setup.trace_file.empty())
    com1.serial = std::make_unique<TracingSerial>(std::move(com1.serial), clock, setup.trace_file);
  if (device != nullptr) {
    // A board that answers at its control socket is reset through it, with
    // or without a method: its pty has no modem lines.  Without one, the
    // method's modem line presses Reset.
    std::unique_ptr<BoardControls> by_line;
    if (resetLineOf(reset) != 0)
      by_line =
          std::make_unique<ModemLineReset>(*com1.serial, *device, clock, pauseOn(clock), reset);
    auto controls = std::make_unique<DeviceControls>(setup.port, std::move(by_line));
    looking->lookWith(controls.get());
    com1.controls = std::move(controls);
  }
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

// A destructor must not let the DosError out: that would end the program, and during another
// exception's unwinding too.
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
