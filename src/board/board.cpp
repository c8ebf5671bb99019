// The simulated programming board.
//
// Choices where the chip is not pinned down:
// - The bootstrap ROM is built into the board rather than run as 6805 code
//   (bootstrap_rom.h): its cells read $00, but for its vectors
//   ($1FE0-$1FEF), which all point at $1F00.  Unmapped addresses ($0280-$07FF) read $00 too; RAM
//   powers up as $00.  Writes to ROM, EEPROM and unmapped cells by a running program are ignored,
//   but for EEPROM1, which a program programs through the EEPROM control register
//   (eeprom_control.h).
// - A request that writes one of the SCI's registers is dropped: the ROM
//   keeps the line it is talking on.  Reading one gives its value without
//   touching its flags; so does reading any other register (a dump of the
//   timer clears no flag).  A request that writes another I/O register
//   writes it as the CPU would.
// - The I/O page (io_page.h): ports ($00-$06, ports.h), EEPROM control ($07),
//   the miscellaneous register with the IRQ pin ($0C, misc_register.h), the
//   SCI ($0D-$11, sci.h) and the timer ($12-$1F, timer.h).  The A/D converter
//   and the PLMs ($08-$0B) are plain cells that keep what is written
//   (unmodelled_registers.h).
// - The timer counts bus cycles from the chip's reset, the time the
//   bootstrap ROM spent included.  Interrupts, highest first: IRQ, timer
//   captures, compares, overflow, SCI (the family's order; not read for the
//   B6).  While STOPped only IRQ wakes the chip, and the timer is not halted.
// - In a RAM load every request stores its byte; an EEPROM cell is then
//   programmed, and $FF with the Erase switch on erases it.
// - On an instant line a byte from the PC waits, rather than overrunning,
//   while a running program has not yet taken the byte before it.
// - Faults: a silent chip runs nothing after reset; the bad cell reads wrong
//   for the ROM and the CPU alike; the ROM's own (bootstrap_rom.h) are late
//   echoes, a chip that stops answering and a lost cell.
// - Interrupt vectors are always taken from the user vectors at $1FF2-$1FFF.
// - The debugger's stop (debugger.h) holds the CPU's clock: the timer does
//   not count and no interrupt is taken until it goes on, while the line and
//   the SCI keep the board's time (a byte sent goes out, bytes received wait
//   or overrun; an instant line no longer holds them back for the program).
// - The PC's side of the line holds at most kMaxToPc bytes that it has not
//   read, as a PC's receive buffer holds a limited number: what the chip
//   sends beyond that is lost.  Only a PC that looks away for long meets it
//   (some 5 s of the fastest paced line), or a chip on an instant line that
//   sends without end while the PC does not read.
#include "board/board.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <utility>

#include "board/bootstrap_rom.h"
#include "board/cpu6805.h"
#include "board/debugger.h"
#include "board/eeprom_control.h"
#include "board/eeprom_store.h"
#include "board/frame.h"
#include "board/io_page.h"
#include "board/misc_register.h"
#include "board/opcodes.h"
#include "board/ports.h"
#include "board/sci.h"
#include "board/timer.h"
#include "board/unmodelled_registers.h"
#include "chip/memory_map.h"

namespace eepgm::board {
namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();
// The bytes the PC's side keeps unread (see the top of the file).
constexpr std::size_t kMaxToPc = 64 * 1024;
// How far ahead nextEvent() looks while a program is busy in its own code.
constexpr double kBusySlice = 1e-3;
constexpr uint8_t kUnmappedValue = 0x00;
constexpr uint16_t kBootRomStart = 0x1F00;
// BRSET n / BRCLR n (opcodes $00-$0F) with a branch of -3: to itself.
constexpr uint8_t kBranchToSelf = 0xFD;
constexpr int kBitBranchCycles = 5;

FrameFormat frameOf(const LineFormat& f) {
  return FrameFormat{static_cast<double>(f.baud), f.data_bits, f.parity, f.stop_bits};
}

}  // namespace

struct Board::Impl final : Bus, BootstrapRom::Cells {
  explicit Impl(Config c);

  // Bus
  uint8_t read(uint16_t address) override;
  void write(uint16_t address, uint8_t value) override;
  uint16_t pendingInterrupt() override {
    if (cycles_ >= timer_.nextChange()) timer_.advance(cycles_);
    return pendingVector();
  }
  void interruptTaken(uint16_t vector) override {
    if (vector == MiscRegister::kVector) misc_.taken();
  }
  bool irqPinHigh() override { return misc_.irqPinHigh(); }
  void called(uint16_t from, uint16_t to, uint8_t sp, bool interrupt) override {
    debugger_.called(from, to, sp, interrupt);
  }
  void returned(uint8_t sp) override { debugger_.returned(sp); }

  /// The highest-priority interrupt pending, from the flags as they stand.
  uint16_t pendingVector() const {
    if (misc_.pending()) return MiscRegister::kVector;
    if (cpu_.stopped()) return 0;  // STOP halts the oscillator: only IRQ wakes it
    if (uint16_t v = timer_.pendingVector()) return v;
    return sci_.pendingVector();
  }
  /// Bus cycles since the chip's reset, at the board's present.
  uint64_t busCycles() const { return chip_ == Chip::kProgram ? cycles_ : cyclesAt(t_); }
  uint64_t cyclesAt(double at) const {
    double c = std::ceil((at - cpu_epoch_) * config_.bus_hz);
    return c > 0 ? static_cast<uint64_t>(c) : 0;
  }
  double timeOfCycle(uint64_t c) const {
    return c == Timer::kNever ? kNever : cpu_epoch_ + static_cast<double>(c) / config_.bus_hz;
  }
  /// When the timer next needs the CPU: its next enabled interrupt, or, for
  /// a program polling TSR, its next flag.
  double timerWake() const;
  /// The moment of an access to the I/O page.
  BusTime busTime() const { return {busCycles(), cpuTime(), config_.bus_hz}; }
  /// An I/O register's value without side effects.
  uint8_t ioPeek(uint16_t address) const {
    return io_.owner(address).peekRegister(address, busTime());
  }
  /// A write to the I/O page from outside the CPU (the bootstrap ROM's
  /// request, a poke): the SCI is left alone, as the ROM keeps the line it
  /// is talking on.
  void ioWriteFromOutside(uint16_t address, uint8_t value);
  /// The bad cell's fault on what `address` reads as.
  uint8_t withFault(uint16_t address, uint8_t value) const {
    return address == config_.faults.bad_cell ? value ^ config_.faults.bad_xor : value;
  }
  /// A cell of EEPROM1 that a program programmed through the EEPROM control.
  void programmed(const EepromControl::Commit& done);
  /// Puts config_.pins on the chip's pins now.
  void applyPins();

  /// Runs everything up to `now`: events in time order, the program between.
  void runTo(double now);
  /// When the next event inside the board is due (reset, a byte reaching the
  /// chip, the SCI's own changes, a ROM answer), or infinity.
  double nextInternal() const;
  /// True while a byte from the PC must wait for the program (instant line).
  bool holdRx() const;
  /// Handles every event due at `at`.
  void processAt(double at);
  /// A byte from the PC reaches the chip.
  void deliver(uint8_t byte, const FrameFormat& from, double at);
  /// The chip's reset: the bootstrap ROM starts, or the program in EEPROM.
  void chipReset(double at);
  /// The bootstrap ROM's jump to $007D.
  void startProgram(double at);
  /// A request's write: EEPROM programmed, RAM and I/O stored, ROM dropped.
  /// False when a programmed EEPROM byte could not be kept in its file.
  bool store(uint16_t address, uint8_t value) override;
  /// What the cell reads as, faults included, without side effects.
  uint8_t readCell(uint16_t address) const override;
  /// The SCI put a frame on the wire: it reaches the PC as the PC decodes it.
  void transmitted(uint16_t data, const FrameFormat& format, double start);
  /// Runs the program up to `limit`; true when it stopped early because the
  /// program used the SCI.
  bool runCpu(double limit);
  /// Runs one instruction (or takes an interrupt) and counts its cycles;
  /// 0 when the CPU sleeps.
  int runInstruction();
  /// A CPU stopped by the debugger has not kept up with the board's time:
  /// its clock is moved on to the present, for which its timer did not count.
  /// Brings the board up to `now`; true when the chip runs a program of its
  /// own that the debugger holds, else false with why (`running` where the
  /// program runs).
  bool programHeld(double now, std::string& why, const char* running);
  void catchUpCpuClock() {
    cpu_epoch_ = std::max(cpu_epoch_, t_ - static_cast<double>(cycles_) / config_.bus_hz);
  }
  /// Moves the CPU's clock on to `when` in whole loops of `period` cycles.
  void skipCpuTo(double when, int period);
  /// True when the program sleeps or polls SCSR or TSR in a loop to
  /// itself, with no interrupt to end it.
  bool cpuIdle() const;
  /// The register a BRSET/BRCLR at PC that branches to itself polls, or 0.
  uint16_t polledRegister() const;
  double cpuTime() const { return cpu_epoch_ + static_cast<double>(cycles_) / config_.bus_hz; }
  void syncConfig() { sci_.setClock(config_.bus_hz, !config_.line_timing); }
  /// Writes the EEPROM file; failures land in error_.
  void saveNow();
  /// Writes the EEPROM cell at `address` into the board's file now; false,
  /// with the reason in keep_error_, when the file cannot take it.
  bool keepInFile(uint16_t address, bool changed);
  /// Opens the EEPROM file config_ names now, reading its cells into mem_
  /// when `read`; a file that is busy or refused is kept in file_refused_.
  EepromFile::Opened openFile(bool read);

  Config config_;
  std::array<uint8_t, chip::kAddressSpace> mem_{};
  Sci sci_;
  Timer timer_;
  Ports ports_;
  EepromControl eeprom_control_;
  UnmodelledRegisters unmodelled_;
  MiscRegister misc_;
  IoPage io_{ports_, eeprom_control_, unmodelled_, misc_, sci_, timer_};
  Cpu6805 cpu_{*this};
  /// The CPU's bus while the debugger watches memory: the board's, each
  /// access told to the debugger.  The CPU is on it only then, so that
  /// without a watch an access costs nothing more.
  struct WatchingBus final : Bus {
    explicit WatchingBus(Impl& board) : b(board) {}
    uint8_t read(uint16_t address) override {
      const uint8_t v = b.read(address);
      b.debugger_.access(address, v, false);
      return v;
    }
    void write(uint16_t address, uint8_t value) override {
      b.debugger_.access(address, value, true);
      b.write(address, value);
    }
    uint16_t pendingInterrupt() override { return b.pendingInterrupt(); }
    void interruptTaken(uint16_t vector) override { b.interruptTaken(vector); }
    bool irqPinHigh() override { return b.irqPinHigh(); }
    void called(uint16_t from, uint16_t to, uint8_t sp, bool interrupt) override {
      b.called(from, to, sp, interrupt);
    }
    void returned(uint8_t sp) override { b.returned(sp); }
    Impl& b;
  } watching_bus_{*this};
  /// Puts the CPU on the bus the debugger's watches ask for.
  void chooseBus() {
    if (debugger_.watchesMemory()) {
      cpu_.setBus(watching_bus_);
    } else {
      cpu_.setBus(*this);
    }
  }
  Debugger debugger_{[this](uint16_t address) { return readCell(address); }};
  double t_ = 0;  // everything has run up to here

  enum class Chip { kOff, kRom, kProgram } chip_ = Chip::kOff;

  // The CPU's own time: cycles run since cpu_epoch.
  double cpu_epoch_ = 0;
  uint64_t cycles_ = 0;
  bool parked_ = false;       // the last step did nothing (WAIT, STOP)
  bool sci_touched_ = false;  // the program used the SCI in its last step
  Stats stats_;

  BootstrapRom rom_{config_, *this, sci_};

  // The line.
  bool connected_ = false;
  LineFormat pc_format_;
  double pc_tx_free_ = 0;  // when the PC's transmitter has sent all it was given
  struct ToChip {
    double start, end;
    uint8_t byte;
    FrameFormat format;
  };
  std::deque<ToChip> to_chip_;
  struct ToPc {
    double at;
    uint8_t byte;
  };
  std::deque<ToPc> to_pc_;
  std::string from_pc_wire_, to_pc_wire_;
  std::string sci_sent_;  // what the SCI sent, until takeSciSent()

  bool dirty_ = false;
  std::string error_;
  EepromFile file_;        // the EEPROM file, held from the start to the end
  std::string file_name_;  // the name file_ was opened for
  // Why the file is never written ("" when it may be): it is no regular
  // file or cannot be read, so that saving over it would lose what it
  // holds, or another board holds it.
  std::string file_refused_;
  bool file_busy_ = false;  // another board holds it
  std::string keep_error_;  // why the last byte programmed was not kept
  std::string symbols_error_;
};

Board::Impl::Impl(Config c)
    : config_(std::move(c)),
      sci_(config_.bus_hz, !config_.line_timing,
           [this](uint16_t data, const FrameFormat& f, double start) {
             transmitted(data, f, start);
           }) {
  for (std::size_t a = 0; a < mem_.size(); ++a) {
    chip::Area area = chip::areaOf(static_cast<uint16_t>(a));
    mem_[a] = chip::isEeprom(area) ? 0xFF : 0x00;
  }
  for (uint16_t a = 0x1FE0; a < 0x1FF0; a += 2) {
    mem_[a] = kBootRomStart >> 8;
    mem_[a + 1] = kBootRomStart & 0xFF;
  }
  eeprom_control_.onProgrammed([this](const EepromControl::Commit& done) { programmed(done); });
  // The debugger's call stack is kept whatever else it does.
  cpu_.reportCalls(true);
  if (!config_.eeprom_file.empty()) openFile(true);
  if (!config_.symbols.empty()) symbols_error_ = debugger_.symbols().load(config_.symbols);
  applyPins();
}

// ---- memory ---------------------------------------------------------------

void Board::Impl::ioWriteFromOutside(uint16_t address, uint8_t value) {
  IoRegisters& owner = io_.owner(address);
  if (&owner != &sci_) owner.writeRegister(address, value, busTime());
}

void Board::Impl::programmed(const EepromControl::Commit& done) {
  // The chip's own programming is kept as the bootstrap's is; a byte the
  // file cannot take is saved again at the close.
  uint8_t& cell = mem_[done.address];
  uint8_t now = done.result(cell);
  const bool changed = now != cell;
  cell = now;
  keepInFile(done.address, changed);
}

void Board::Impl::applyPins() {
  const Pins& p = config_.pins;
  for (int i = 0; i < 4; ++i) ports_.setPins(i, p.port[i]);
  timer_.setCapturePins(p.tcap1, p.tcap2, busCycles());
  misc_.setIrqPin(p.irq);
}

uint8_t Board::Impl::readCell(uint16_t address) const {
  address &= chip::kAddressMask;
  uint8_t v;
  if (IoPage::holds(address)) {
    v = ioPeek(address);
  } else if (chip::areaOf(address) == chip::Area::kUnmapped) {
    v = kUnmappedValue;
  } else {
    v = mem_[address];
  }
  return withFault(address, v);
}

bool Board::Impl::keepInFile(uint16_t address, bool changed) {
  // Into the file before the echo goes out, as a chip keeps a byte once it
  // is programmed; a byte kept there needs no save at the close.
  if (config_.eeprom_file.empty()) return true;
  if (config_.eeprom_file != file_name_) openFile(false);
  if (!file_refused_.empty()) {
    keep_error_ = file_refused_;
    return false;
  }
  if (!file_.keep(mem_, address, keep_error_)) {
    error_ = keep_error_;
    if (changed) dirty_ = true;
    return false;
  }
  return true;
}

bool Board::Impl::store(uint16_t address, uint8_t value) {
  address &= chip::kAddressMask;
  chip::Area area = chip::areaOf(address);
  if (chip::isEeprom(area)) {
    // With the Erase switch off the cell is only programmed: bits go from 1
    // to 0 and never back.
    uint8_t now = config_.erase ? value : static_cast<uint8_t>(mem_[address] & value);
    const bool changed = now != mem_[address];
    mem_[address] = now;
    return keepInFile(address, changed);
  } else if (area == chip::Area::kRam) {
    mem_[address] = value;
  } else if (area == chip::Area::kIo) {
    ioWriteFromOutside(address, value);
  }
  return true;
}

uint8_t Board::Impl::read(uint16_t address) {
  address &= chip::kAddressMask;
  if (!IoPage::holds(address)) return readCell(address);
  IoRegisters& owner = io_.owner(address);
  // The program used the SCI: the line's events may have moved.
  if (&owner == &sci_) sci_touched_ = true;
  return withFault(address, owner.readRegister(address, busTime()));
}

void Board::Impl::write(uint16_t address, uint8_t value) {
  address &= chip::kAddressMask;
  if (IoPage::holds(address)) {
    IoRegisters& owner = io_.owner(address);
    if (&owner == &sci_) sci_touched_ = true;
    owner.writeRegister(address, value, busTime());
  } else if (chip::areaOf(address) == chip::Area::kRam) {
    mem_[address] = value;
  } else if (EepromControl::covers(address)) {
    eeprom_control_.latch(address, value);
  }
}

// ---- time -----------------------------------------------------------------

bool Board::Impl::holdRx() const {
  // On an instant line a byte waits while the program has not taken the one
  // before it.
  uint8_t sccr2 = sci_.peek(Sci::kSccr2);
  return !config_.line_timing && chip_ == Chip::kProgram && !debugger_.stopped() &&
         !sci_.rxFree() && (sccr2 & Sci::kRe) && !(sccr2 & Sci::kRwu);
}

double Board::Impl::nextInternal() const {
  double e = sci_.nextEvent();
  if (!to_chip_.empty() && !holdRx()) e = std::min(e, to_chip_.front().end);
  e = std::min(e, rom_.nextEvent());
  if (chip_ == Chip::kProgram && !debugger_.stopped()) e = std::min(e, timerWake());
  return e;
}

double Board::Impl::timerWake() const {
  uint64_t c = timer_.nextInterrupt();
  if (!parked_ && polledRegister() == Timer::kTsr) c = std::min(c, timer_.nextChange());
  return timeOfCycle(c);
}

void Board::Impl::runTo(double now) {
  syncConfig();
  // Time never runs back, and "never" is no time to run a program up to.
  if (now < t_ || !std::isfinite(now)) now = t_;
  for (;;) {
    double te = nextInternal();
    double until = std::min(te, now);
    // The program used the SCI: its events may have moved.
    if (chip_ == Chip::kProgram && runCpu(until)) continue;
    // The program may have brought its next event forward (it began to poll
    // TSR, and slept until the flag's moment): the CPU has not reached `now`
    // yet, and what it does by then happens at its own time, not at the next
    // call (a byte sent while the port was closed is lost, not kept).
    if (te > now && nextInternal() > now) break;
    if (te > now) continue;
    processAt(std::max(te, t_));
  }
  t_ = now;
}

void Board::Impl::processAt(double at) {
  t_ = at;
  if (chip_ == Chip::kProgram) timer_.advance(cycles_);
  sci_.advance(at);
  while (!to_chip_.empty() && to_chip_.front().end <= at && !holdRx()) {
    ToChip b = to_chip_.front();
    to_chip_.pop_front();
    deliver(b.byte, b.format, at);
  }
  rom_.transmit(at);
}

void Board::Impl::deliver(uint8_t byte, const FrameFormat& from, double at) {
  Decoded d = decodeFrame(byte, from, sci_.rxFormat());
  if (chip_ == Chip::kRom) {
    if (d.received && rom_.take(static_cast<uint8_t>(d.data), at)) startProgram(at);
  } else if (chip_ == Chip::kProgram) {
    sci_.receive(d, at);
  }
}

void Board::Impl::transmitted(uint16_t data, const FrameFormat& format, double start) {
  if (sci_sent_.size() < kMaxSciSent) sci_sent_ += static_cast<char>(data & 0xFF);
  if (!connected_) return;
  Decoded d = decodeFrame(data, format, frameOf(pc_format_));
  if (!d.received) return;
  double at = start + (config_.line_timing ? format.seconds() : 0.0);
  auto byte = static_cast<uint8_t>(d.data & ((1u << pc_format_.data_bits) - 1));
  if (config_.keep_wire) to_pc_wire_ += static_cast<char>(byte);
  if (to_pc_.size() < kMaxToPc) to_pc_.push_back({at, byte});
}

// ---- the chip ---------------------------------------------------------------

void Board::Impl::chipReset(double at) {
  sci_.reset();
  unmodelled_.reset();
  ports_.reset();
  timer_.reset();
  misc_.reset();
  eeprom_control_.reset(mem_[EepromControl::kOptionByte]);
  // The timer counts from here, whatever runs.
  cpu_epoch_ = at;
  cycles_ = 0;
  rom_.reset(at);
  // A frame still on its way to the PC is cut off with the SCI: only what
  // had reached the PC before the reset is there to read.
  while (!to_pc_.empty() && to_pc_.back().at > at) to_pc_.pop_back();
  parked_ = false;
  debugger_.chipReset();
  if (config_.faults.silent) {
    chip_ = Chip::kOff;
    return;
  }
  if (config_.bootstrap) {
    chip_ = Chip::kRom;
    rom_.start(at);
  } else {
    chip_ = Chip::kProgram;
    cpu_.reset();
  }
}

void Board::Impl::startProgram(double at) {
  chip_ = Chip::kProgram;
  // The CPU's clock goes on from the reset, which the timer counts from.
  cycles_ = std::max(cycles_, cyclesAt(at));
  parked_ = false;
  cpu_.reset();
  cpu_.regs().pc = chip::kRamLoadStart;
  // Breakpoints and watches act from here, the program's first instruction.
  debugger_.chipReset();
}

// ---- the CPU ----------------------------------------------------------------

void Board::Impl::skipCpuTo(double when, int period) {
  double want = std::ceil((when - cpu_epoch_) * config_.bus_hz);
  if (want <= static_cast<double>(cycles_)) return;
  auto delta = static_cast<uint64_t>(want) - cycles_;
  delta = (delta + period - 1) / period * period;
  cycles_ += delta;
  stats_.cycles += delta;
  stats_.skipped_cycles += delta;
}

uint16_t Board::Impl::polledRegister() const {
  // The cells themselves, faults left out: this runs before every
  // instruction, and a program does not run from the I/O page.
  uint16_t pc = cpu_.regs().pc & chip::kAddressMask;
  uint8_t op = mem_[pc];
  if (op > 0x0F || mem_[(pc + 2) & chip::kAddressMask] != kBranchToSelf) return 0;
  uint8_t reg = mem_[(pc + 1) & chip::kAddressMask];
  return reg == Sci::kScsr || reg == Timer::kTsr ? reg : 0;
}

bool Board::Impl::cpuIdle() const {
  // Asleep in WAIT until an interrupt comes.
  if (parked_) return pendingVector() == 0;
  const Cpu6805::Registers& r = cpu_.regs();
  uint16_t reg = polledRegister();
  if (reg == 0) return false;
  uint8_t op = mem_[r.pc & chip::kAddressMask];
  uint8_t status = reg == Sci::kScsr ? sci_.status() : timer_.peek(Timer::kTsr, cycles_);
  bool set = status >> (op >> 1 & 7) & 1;
  bool taken = (op & 1) ? !set : set;
  if (!taken) return false;
  // An interrupt the CPU would take ends the loop.
  return pendingVector() == 0 || (r.ccr & Cpu6805::kI);
}

int Board::Impl::runInstruction() {
  const bool watch = debugger_.watching();
  if (watch) debugger_.before(cpu_.regs().pc);
  const unsigned long interrupts = cpu_.interruptsTaken();
  int c = cpu_.step();
  if (c == 0) return 0;
  cycles_ += static_cast<uint64_t>(c);
  stats_.cycles += static_cast<uint64_t>(c);
  ++stats_.instructions;
  if (watch) debugger_.after(c, cpu_.interruptsTaken() != interrupts, cpu_.regs(), cycles_);
  return c;
}

bool Board::Impl::runCpu(double limit) {
  chooseBus();
  while (cpuTime() < limit) {
    // Stopped by the debugger, or at a breakpoint.
    if (debugger_.watching() && debugger_.stopsBefore(cpu_.regs())) return false;
    // A trace shows every turn of a loop and a watch sees every look at the
    // register, so none is skipped then; but a trace that folds the poll
    // into one line only counts its turns, and may skip them too.
    const bool sees_every_turn = debugger_.seesEveryTurn();
    if (!parked_ && (!sees_every_turn || debugger_.foldsLoopAt(cpu_.regs().pc)) && cpuIdle()) {
      // Polling SCSR or TSR in a loop to itself: nothing changes until the
      // SCI's or the timer's next event, so the time to it is skipped.
      const uint64_t from = cycles_;
      skipCpuTo(std::min(limit, timerWake()), kBitBranchCycles);
      if (sees_every_turn) debugger_.skippedRounds((cycles_ - from) / kBitBranchCycles);
      return false;
    }
    if (runInstruction() == 0) {
      // WAIT or STOP: asleep until an interrupt (or reset).
      parked_ = true;
      skipCpuTo(std::min(limit, timerWake()), 1);
      return false;
    }
    parked_ = false;
    if (sci_touched_) {
      sci_touched_ = false;
      return true;
    }
  }
  return false;
}

void Board::Impl::saveNow() {
  if (config_.eeprom_file.empty()) return;
  if (config_.eeprom_file != file_name_) openFile(false);
  // Saving over a file that could not be read would lose what it holds.
  if (!file_refused_.empty()) return;
  if (file_.save(mem_, error_)) {
    dirty_ = false;
    error_.clear();
  }
}

EepromFile::Opened Board::Impl::openFile(bool read) {
  file_name_ = config_.eeprom_file;
  // Without `read`, the board's cells stand: a file made now gets them.
  std::array<uint8_t, chip::kAddressSpace> scratch = mem_;
  std::string why;
  const EepromFile::Opened opened = file_.open(file_name_, read ? std::span(mem_) : scratch, why);
  file_busy_ = opened == EepromFile::Opened::kBusy;
  file_refused_.clear();
  if (opened == EepromFile::Opened::kBusy || opened == EepromFile::Opened::kRefused) {
    file_refused_ = why;
    error_ = why;
  }
  // A file that could not be made is told when a byte or a save needs it.
  return opened;
}

// ---- the board's face -------------------------------------------------------

Board::Board(Config config_) : impl_(std::make_unique<Impl>(std::move(config_))) {}

Board::~Board() {
  if (impl_->dirty_) impl_->saveNow();
}

void Board::connect(const LineFormat& format, double now) {
  Impl& b = *impl_;
  b.runTo(now);
  b.connected_ = true;
  b.keep_error_.clear();
  b.pc_format_ = format;
  b.to_pc_.clear();
  b.to_chip_.clear();
  b.pc_tx_free_ = now;
}

void Board::setFormat(const LineFormat& format, double now) {
  Impl& b = *impl_;
  // Taken as set since the board last ran: a pty's client sets it just
  // after its open, before anything it sends.
  b.pc_format_ = format;
  b.runTo(now);
}

void Board::disconnect(double now) {
  Impl& b = *impl_;
  b.runTo(now);
  b.connected_ = false;
  b.to_pc_.clear();
  b.file_.flush(b.error_);
  if (b.dirty_) b.saveNow();
}

bool Board::connected() const { return impl_->connected_; }

void Board::send(std::string_view bytes, double now) {
  Impl& b = *impl_;
  b.runTo(now);
  if (!b.connected_) return;
  FrameFormat f = frameOf(b.pc_format_);
  for (char c : bytes) {
    double start = std::max(now, b.pc_tx_free_);
    double end = start + (b.config_.line_timing ? f.seconds() : 0.0);
    b.pc_tx_free_ = end;
    b.to_chip_.push_back({start, end, static_cast<uint8_t>(c), f});
    b.sci_.lineBusy(start);
    if (b.config_.keep_wire) b.from_pc_wire_ += c;
  }
  // An instant byte arrives now.
  b.runTo(now);
}

std::size_t Board::available(double now) {
  Impl& b = *impl_;
  b.runTo(now);
  std::size_t n = 0;
  for (const auto& p : b.to_pc_) {
    if (p.at > now) break;
    ++n;
  }
  return n;
}

std::string Board::receive(std::size_t n, double now) {
  Impl& b = *impl_;
  b.runTo(now);
  std::string out;
  while (out.size() < n && !b.to_pc_.empty() && b.to_pc_.front().at <= now) {
    out += static_cast<char>(b.to_pc_.front().byte);
    b.to_pc_.pop_front();
  }
  return out;
}

double Board::nextEvent(double now) {
  Impl& b = *impl_;
  b.runTo(now);
  now = b.t_;
  double e = kNever;
  for (const auto& p : b.to_pc_) {
    if (p.at > now) {
      e = p.at;
      break;
    }
  }
  double internal = b.nextInternal();
  if (internal > now) e = std::min(e, internal);
  if (b.chip_ == Impl::Chip::kProgram && !b.debugger_.stopped() && !b.cpuIdle())
    e = std::min(e, now + kBusySlice);
  return e;
}

void Board::reset(double now) {
  Impl& b = *impl_;
  b.runTo(now);
  b.chipReset(now);
  b.runTo(now);
}

void Board::setPins(const Pins& pins, double now) {
  Impl& b = *impl_;
  b.runTo(now);
  b.config_.pins = pins;
  b.applyPins();
  b.runTo(now);
}

uint8_t Board::peek(uint16_t address) const {
  address &= chip::kAddressMask;
  if (IoPage::holds(address)) return impl_->ioPeek(address);
  return impl_->mem_[address];
}

void Board::poke(uint16_t address, uint8_t value) {
  address &= chip::kAddressMask;
  if (chip::isEeprom(chip::areaOf(address)) && impl_->mem_[address] != value) impl_->dirty_ = true;
  if (IoPage::holds(address)) {
    impl_->ioWriteFromOutside(address, value);
    return;
  }
  impl_->mem_[address] = value;
}

const std::string& Board::wireFromPc() const { return impl_->from_pc_wire_; }
const std::string& Board::wireToPc() const { return impl_->to_pc_wire_; }
Config& Board::config() { return impl_->config_; }
void Board::save() { impl_->saveNow(); }
const std::string& Board::lastError() const { return impl_->error_; }
const std::string& Board::symbolsError() const { return impl_->symbols_error_; }
const std::string& Board::keepFault() const { return impl_->keep_error_; }
bool Board::eepromBusy() const { return impl_->file_busy_; }

std::string Board::claimEeprom() {
  Impl& b = *impl_;
  if (!b.file_busy_) return {};
  if (b.openFile(true) == EepromFile::Opened::kHeld) b.error_.clear();
  return b.file_refused_;
}
bool Board::programRunning() const { return impl_->chip_ == Impl::Chip::kProgram; }
uint16_t Board::programCounter() const { return impl_->cpu_.regs().pc; }
Board::Stats Board::stats() const { return impl_->stats_; }

// ---- the debugger's hold on the CPU -----------------------------------------

namespace {
constexpr const char* kNoProgram = "the chip runs no program of its own (bootstrap ROM)";
}

Board::CpuState Board::cpuState(double now) {
  Impl& b = *impl_;
  b.runTo(now);
  CpuState s;
  s.regs = b.cpu_.regs();
  s.cycles = b.chip_ == Impl::Chip::kOff ? 0 : b.busCycles();
  s.run = b.chip_ != Impl::Chip::kProgram ? CpuRun::kBootstrap
          : b.debugger_.stopped()         ? CpuRun::kStopped
          : b.cpu_.stopped()              ? CpuRun::kHalted
          : b.cpu_.waiting()              ? CpuRun::kWaiting
                                          : CpuRun::kRunning;
  return s;
}

Debugger& Board::debugger() { return impl_->debugger_; }

bool Board::stopCpu(double now, std::string& why) {
  Impl& b = *impl_;
  b.runTo(now);
  if (b.chip_ != Impl::Chip::kProgram) {
    why = kNoProgram;
    return false;
  }
  b.debugger_.stop(Debugger::Stop::Why::kStop, b.cpu_.regs().pc);
  return true;
}

bool Board::Impl::programHeld(double now, std::string& why, const char* running) {
  runTo(now);
  if (chip_ != Chip::kProgram) {
    why = kNoProgram;
    return false;
  }
  if (!debugger_.stopped()) {
    why = running;
    return false;
  }
  return true;
}

bool Board::continueCpu(double now, std::string& why) {
  Impl& b = *impl_;
  if (!b.programHeld(now, why, "the chip is running")) return false;
  b.catchUpCpuClock();
  b.debugger_.resume(b.cpu_.regs().pc);
  b.runTo(now);
  return true;
}

int Board::stepCpu(int n, double now, std::string& why) {
  Impl& b = *impl_;
  b.runTo(now);
  if (b.chip_ != Impl::Chip::kProgram) {
    why = kNoProgram;
    return -1;
  }
  using Why = Debugger::Stop::Why;
  b.debugger_.stop(Why::kStep, b.cpu_.regs().pc);
  b.catchUpCpuClock();
  b.chooseBus();
  int done = 0;
  while (done < n && b.chip_ == Impl::Chip::kProgram) {
    if (done > 0 && b.debugger_.breaksAt(b.cpu_.regs())) {
      b.debugger_.stop(Why::kBreak, b.cpu_.regs().pc);
      break;
    }
    if (b.runInstruction() == 0) {
      // Asleep (WAIT, STOP): nothing wakes it while its time stands.
      b.parked_ = true;
      break;
    }
    b.parked_ = false;
    b.sci_touched_ = false;
    ++done;
    if (b.debugger_.lastStop().why == Why::kWatch) break;
  }
  if (b.debugger_.lastStop().why == Why::kStep) b.debugger_.stop(Why::kStep, b.cpu_.regs().pc);
  // What the instructions set going (a byte sent) runs on with the line.
  b.runTo(now);
  return done;
}

std::string Board::takeSciSent() { return std::exchange(impl_->sci_sent_, {}); }

bool Board::goCpu(const Go& go, double now, std::string& why) {
  Impl& b = *impl_;
  if (!b.programHeld(now, why, "the chip is running (stop it first)")) return false;
  const uint16_t pc = b.cpu_.regs().pc & chip::kAddressMask;
  switch (go.to) {
    case Go::kOver: {
      const uint8_t op = b.readCell(pc);
      const OpcodeInfo& info = kOpcodes[op];
      const std::string_view name = info.mnemonic;
      if (name != "JSR" && name != "BSR" && name != "SWI") {
        // Nothing to step over: one instruction.
        if (stepCpu(1, now, why) < 0) return false;
        if (b.debugger_.lastStop().why == Debugger::Stop::Why::kStep)
          b.debugger_.stop(Debugger::Stop::Why::kNext, b.cpu_.regs().pc);
        return true;
      }
      b.catchUpCpuClock();
      b.debugger_.runOver(pc, static_cast<uint16_t>(pc + info.bytes));
      break;
    }
    case Go::kOut:
      b.catchUpCpuClock();
      if (!b.debugger_.runOut(pc)) {
        why = "no call to finish: the CPU is in no routine the debugger saw it enter";
        return false;
      }
      break;
    case Go::kUntil:
      b.catchUpCpuClock();
      b.debugger_.runUntil(pc, go.address);
      break;
  }
  b.runTo(now);
  return true;
}

bool Board::setRegisters(const Cpu6805::Registers& regs, double now, std::string& why) {
  Impl& b = *impl_;
  if (!b.programHeld(now, why,
                     "registers are set while the debugger holds the CPU (stop it first)"))
    return false;
  Cpu6805::Registers r = regs;
  r.pc &= chip::kAddressMask;
  r.sp = static_cast<uint8_t>(0xC0 | (r.sp & 0x3F));
  r.ccr |= 0xE0;
  b.cpu_.regs() = r;
  return true;
}

bool Board::store(uint16_t address, std::span<const uint8_t> bytes, double now, std::string& why) {
  Impl& b = *impl_;
  b.runTo(now);
  if (address + bytes.size() > chip::kAddressSpace) {
    why = "the bytes go past $1FFF";
    return false;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto a = static_cast<uint16_t>(address + i);
    const chip::Area area = chip::areaOf(a);
    if (area != chip::Area::kIo && area != chip::Area::kRam && !chip::isEeprom(area)) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "$%04X is %s: nothing can be written there", a,
                    area == chip::Area::kUnmapped ? "unmapped" : "the bootstrap ROM");
      why = buf;
      return false;
    }
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto a = static_cast<uint16_t>(address + i);
    const chip::Area area = chip::areaOf(a);
    if (area == chip::Area::kIo) {
      // As the CPU's store: the register's side effect, the SCI's included.
      IoRegisters& owner = b.io_.owner(a);
      if (&owner == &b.sci_) b.sci_touched_ = true;
      owner.writeRegister(a, bytes[i], b.busTime());
    } else if (area == chip::Area::kRam) {
      b.mem_[a] = bytes[i];
    } else {
      // Programmed, and kept in the EEPROM file as a programmed byte is.
      const bool changed = b.mem_[a] != bytes[i];
      b.mem_[a] = bytes[i];
      if (!b.keepInFile(a, changed)) {
        why = "not kept in the EEPROM file: " + b.keep_error_;
        return false;
      }
    }
  }
  b.runTo(now);
  return true;
}

}  // namespace eepgm::board
