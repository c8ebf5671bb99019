// Placeholder until the trace lands: passes everything through.
#include "platform/serial_trace.h"

namespace eepgm {

TracingSerial::TracingSerial(std::unique_ptr<Serial> inner, Clock& clock, const std::string&)
    : inner_(std::move(inner)), clock_(clock) {}
TracingSerial::~TracingSerial() = default;
void TracingSerial::open(std::string_view spec) { inner_->open(spec); }
void TracingSerial::close() { inner_->close(); }
std::size_t TracingSerial::waiting() { return inner_->waiting(); }
std::string TracingSerial::read(std::size_t n) { return inner_->read(n); }
void TracingSerial::write(std::string_view bytes) { inner_->write(bytes); }

}  // namespace eepgm
