#pragma once
// The serial devices of this host as the system describes them, found
// without opening any: each USB adapter (ttyUSB, ttyACM) and each on-board
// port with a UART behind it (ttyS), with its stable names, its driver, the
// USB device's own description, whether this user may open it and whether
// another program holds it.  Everything is read from sysfs, /dev, /proc and
// the lock folders, whose places are a parameter, so that a tree made to
// look like them can be read instead.

#include <optional>
#include <string>
#include <vector>

#include "host/device_access.h"

namespace eepgm {

/// Where the system's trees are.
struct PortRoots {
  std::string sys = "/sys";
  std::string dev = "/dev";
  std::string proc = "/proc";
  /// The folders that hold UUCP lock files ("LCK..ttyUSB0").
  std::vector<std::string> locks = {"/var/lock", "/run/lock"};
  /// The folder the trees are under ("" for the system's own), which a
  /// path read is shown without.
  std::string root;
  /// The same trees under `root` ("/srv/image" reads /srv/image/sys, ...).
  static PortRoots under(const std::string& root);
};

/// What a USB device says of itself.
struct UsbDescription {
  std::string vendor_id;   // "0403", as idVendor gives it
  std::string product_id;  // "6001"
  std::string manufacturer;
  std::string product;
  std::string serial;  // "" where the device has none
};

/// Another program's hold on a port.
struct PortHolder {
  enum class How {
    kFlock,     // flock(), as the serial tools of Linux lock a port
    kPosix,     // fcntl() record lock
    kOpenFile,  // an open file description's lock (no process to name)
    kLockFile,  // a UUCP lock file
  };
  How how = How::kFlock;
  long pid = -1;          // -1 where none is known
  std::string command;    // the process's name, "" where it is not known
  std::string lock_file;  // kLockFile: the file's path, as the system names it
  /// kLockFile: its process is gone, so the file holds nothing.
  bool stale = false;
};

/// One serial device.
struct SerialPort {
  std::string name;                  // "ttyUSB0"
  std::string device;                // "/dev/ttyUSB0"
  std::vector<std::string> by_id;    // "/dev/serial/by-id/usb-FTDI_..."
  std::vector<std::string> by_path;  // "/dev/serial/by-path/pci-..."
  std::string driver;                // "ftdi_sio", "cdc_acm", "serial8250"; "" unknown
  std::optional<UsbDescription> usb;
  /// False when /dev has no node for it: then `access` says nothing.
  bool has_node = false;
  DeviceAccess access;
  std::vector<PortHolder> holders;
  /// True when a holder (other than a stale lock file) has it.
  bool held() const;
};

/// The serial devices under `roots`, in name order (ttyUSB2 before
/// ttyUSB10), decided for the user `who`.  A ttyS with no UART behind it
/// (its type 0, or no device at all) is left out.  A tree that is not there
/// gives no ports; nothing is opened but the trees' files.
std::vector<SerialPort> listSerialPorts(const PortRoots& roots, const Identity& who,
                                        const GroupLookup& groups);

}  // namespace eepgm
