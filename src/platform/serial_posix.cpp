// Placeholder until the termios port lands.
#include "platform/serial_posix.h"

#include "platform/errors.h"

namespace eepgm {

struct PosixSerial::State {};
PosixSerial::PosixSerial(std::string device) : device_(std::move(device)) {}
PosixSerial::~PosixSerial() = default;
void PosixSerial::open(std::string_view spec) {
  parsePortSpec(spec);
  throw DosError(dos::kDeviceUnavailable, device_ + ": real ports are not built yet");
}
void PosixSerial::close() {}
bool PosixSerial::isOpen() const { return false; }
std::size_t PosixSerial::waiting() { throw DosError(dos::kBadFileNameOrNumber, "COM1 is not open"); }
std::string PosixSerial::read(std::size_t) { return {}; }
void PosixSerial::write(std::string_view) {}
int PosixSerial::pollFd() const { return -1; }

}  // namespace eepgm
