// A placeholder board that never answers; the full model replaces it.
#include "board/board.h"

namespace eepgm::board {

struct Board::Impl {
  Config config;
  bool connected = false;
  std::string from_pc, to_pc;
  uint8_t mem[0x2000] = {};
};

Board::Board(Config config) : impl_(std::make_unique<Impl>()) { impl_->config = std::move(config); }
Board::~Board() = default;
void Board::connect(const LineFormat&, double) { impl_->connected = true; }
void Board::disconnect(double) { impl_->connected = false; }
bool Board::connected() const { return impl_->connected; }
void Board::send(std::string_view bytes, double) { impl_->from_pc += bytes; }
std::size_t Board::available(double) { return 0; }
std::string Board::receive(std::size_t, double) { return {}; }
double Board::nextEvent(double) { return std::numeric_limits<double>::infinity(); }
void Board::reset(double) {}
uint8_t Board::peek(uint16_t a) const { return impl_->mem[a & 0x1FFF]; }
void Board::poke(uint16_t a, uint8_t v) { impl_->mem[a & 0x1FFF] = v; }
const std::string& Board::wireFromPc() const { return impl_->from_pc; }
const std::string& Board::wireToPc() const { return impl_->to_pc; }
Config& Board::config() { return impl_->config; }
void Board::save() {}

}  // namespace eepgm::board
