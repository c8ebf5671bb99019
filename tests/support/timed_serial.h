#pragma once
// COM1 passed through to another port, timing every call, so that a
// benchmark can take the simulated board's share out of a run.

#include <chrono>

#include "platform/serial.h"

namespace eepgm::test {

class TimedSerial : public Serial {
 public:
  using Wall = std::chrono::steady_clock;

  explicit TimedSerial(Serial& inner) : inner_(inner) {}
  /// Time spent inside the calls so far.
  Wall::duration inside{};

  void open(std::string_view spec) override {
    timed([&] { inner_.open(spec); });
  }
  void close() override {
    timed([&] { inner_.close(); });
  }
  bool isOpen() const override { return inner_.isOpen(); }
  std::size_t waiting() override {
    return timed([&] { return inner_.waiting(); });
  }
  std::string read(std::size_t n) override {
    return timed([&] { return inner_.read(n); });
  }
  std::uint64_t reads() const override { return inner_.reads(); }
  void write(std::string_view bytes) override {
    timed([&] { inner_.write(bytes); });
  }
  std::string describe() const override { return inner_.describe(); }
  double nextEvent() override {
    return timed([&] { return inner_.nextEvent(); });
  }
  void pressReset() override {
    timed([&] { inner_.pressReset(); });
  }
  bool hasBoardSwitches() const override { return inner_.hasBoardSwitches(); }
  bool moveBootstrapSwitch() override { return inner_.moveBootstrapSwitch(); }

 protected:
  template <typename F>
  auto timed(F f) -> decltype(f()) {
    struct Add {
      Wall::duration& sum;
      Wall::time_point t0;
      ~Add() { sum += Wall::now() - t0; }
    } add{inside, Wall::now()};
    return f();
  }

  Serial& inner_;
};

}  // namespace eepgm::test
