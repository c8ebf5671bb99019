#pragma once
// `eepgm-batch ports`: the host's serial devices (platform/serial_ports.h),
// one line or one JSON object each on standard output.

#include <string>

#include "host/serial_ports.h"

namespace eepgm::batch {

/// A port's line: "/dev/ttyUSB0: ftdi_sio, USB 0403:6001 FTDI FT232R USB
/// UART, serial A601ZXYZ, by-id /dev/serial/by-id/..., you may open it, not
/// locked".
std::string portLine(const SerialPort& port);
/// The same as one JSON object, without a line end.
std::string portJson(const SerialPort& port);

/// Lists the serial devices under `root` ("" for the system's own trees) as
/// lines, or JSON objects with `json`.  Returns the exit status: 0, or 1
/// when standard output could not be written.  No device found is told on
/// standard error, and is no failure.
int listPorts(const std::string& root, bool json);

}  // namespace eepgm::batch
