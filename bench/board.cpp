// The simulated board on its own: what a bootstrap request costs in host
// CPU on an instant line, how long one takes on a timed line (on the board's
// passed-in clock, against its four bytes at 9600 baud), and how fast the
// 6805 core runs inside the board.
//
// Prints its figures; needs no benchmark library.

#include "board/board.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace eepgm::board {
namespace {

using Wall = std::chrono::steady_clock;

double seconds(Wall::duration d) { return std::chrono::duration<double>(d).count(); }

std::string request(int hi, int lo, int data) {
  return {static_cast<char>(hi), static_cast<char>(lo), static_cast<char>(data)};
}

/// Opens the port, presses Reset and takes the first byte; returns the time
/// after it.
double open(Board& board, double now) {
  board.connect({}, now);
  board.reset(now);
  while (board.available(now) == 0) now = board.nextEvent(now);
  board.receive(1, now);
  return now;
}

void instantRequests() {
  Config c;
  c.line_timing = false;
  Board board(c);
  double now = open(board, 0);
  const int kRequests = 200'000;
  auto t0 = Wall::now();
  for (int i = 0; i < kRequests; ++i) {
    // Burns and reads of the main EEPROM, as the programmer and the dump
    // send them.
    int address = 0x0800 + (i % 0x1700);
    board.send(request(address >> 8, address & 0xFF, (i & 1) ? 0xFF : i & 0x7F), now);
    if (board.receive(1, now).size() != 1) {
      std::printf("instant line: request %d not answered\n", i);
      return;
    }
    now += 1e-4;
  }
  double per = seconds(Wall::now() - t0) / kRequests;
  std::printf("instant line: %.2f us of CPU per request (%d requests; target < 50 us)\n", per * 1e6,
              kRequests);
}

void timedRequests() {
  Config c;
  c.line_timing = true;
  Board board(c);
  double now = open(board, 0);
  const int kRequests = 1000;
  double total = 0;
  for (int i = 0; i < kRequests; ++i) {
    double sent = now;
    board.send(request(0x08, i & 0xFF, 0xFF), sent);
    while (board.available(now) == 0) now = board.nextEvent(now);
    board.receive(1, now);
    total += now - sent;
    now += 0.0005;  // the PC's own time before the next request
  }
  double four_bytes = 4 * 10 / 9600.0;
  std::printf(
      "timed line: a request takes %.4f ms, %.4f times its four bytes at 9600 baud (%.4f ms); "
      "target within 2%%\n",
      total / kRequests * 1e3, total / kRequests / four_bytes, four_bytes * 1e3);
}

void cpuSpeed() {
  Config c;
  c.line_timing = false;
  Board board(c);
  double now = open(board, 0);
  // A program that never polls the SCI, so that every cycle is simulated:
  // $7D  5F        clrx
  // $7E  E7 90 loop: sta $90,x
  // $80  5C        incx
  // $81  A3 40     cpx #$40
  // $83  26 F9     bne loop
  // $85  4C        inca
  // $86  20 F5     bra $7D
  const int program[] = {0x5F, 0xE7, 0x90, 0x5C, 0xA3, 0x40, 0x26, 0xF9, 0x4C, 0x20, 0xF5};
  for (int i = 0; i < static_cast<int>(sizeof program / sizeof program[0]); ++i) {
    board.send(request(0x00, 0x7D + i, program[i]), now);
    board.receive(1, now);
  }
  board.send(std::string(1, '\xFF'), now);
  Board::Stats before = board.stats();
  const double kSimulated = 20.0;
  auto t0 = Wall::now();
  // As the terminal would call it: once for every event the board names.
  for (double end = now + kSimulated; now < end;) {
    now = std::min(board.nextEvent(now), end);
    board.available(now);
  }
  double wall = seconds(Wall::now() - t0);
  Board::Stats after = board.stats();
  double instructions = static_cast<double>(after.instructions - before.instructions);
  std::printf(
      "CPU core in the board: %.1f million instructions per second of host time, "
      "%.0f times the chip's own speed (%.1f s simulated in %.3f s)\n",
      instructions / wall / 1e6, kSimulated / wall, kSimulated, wall);
}

void idleProgram() {
  Config c;
  c.line_timing = true;
  Board board(c);
  double now = open(board, 0);
  // $7D  0B 10 FD  wait: brclr 5,SCSR,wait
  const int program[] = {0x0B, 0x10, 0xFD};
  for (int i = 0; i < 3; ++i) {
    board.send(request(0x00, 0x7D + i, program[i]), now);
    while (board.available(now) == 0) now = board.nextEvent(now);
    board.receive(1, now);
  }
  board.send(std::string(1, '\xFF'), now);
  now += 0.01;
  auto t0 = Wall::now();
  const int kLooks = 100'000;
  for (int i = 0; i < kLooks; ++i) {
    now += 0.05;  // a terminal looking twenty times a second
    board.nextEvent(now);
  }
  double wall = seconds(Wall::now() - t0);
  std::printf("program polling SCSR: %.2f us of CPU per look at the board; nextEvent %s\n",
              wall / kLooks * 1e6, std::isinf(board.nextEvent(now)) ? "never" : "finite (wrong)");
}

}  // namespace
}  // namespace eepgm::board

int main() {
  eepgm::board::instantRequests();
  eepgm::board::timedRequests();
  eepgm::board::cpuSpeed();
  eepgm::board::idleProgram();
  return 0;
}
