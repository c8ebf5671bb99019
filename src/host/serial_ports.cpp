#include "host/serial_ports.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace eepgm {

namespace fs = std::filesystem;

namespace {

// The names of the ports listed: USB serial adapters, USB modems (CDC ACM),
// and the on-board UARTs.
constexpr const char* kPortPrefixes[] = {"ttyUSB", "ttyACM", "ttyS"};
constexpr const char* kOnBoardPrefix = "ttyS";
// The UART type of a port the 8250 driver keeps a place for but found no
// chip at.
constexpr long kPortUnknown = 0;

bool isPortName(const std::string& name) {
  for (const char* prefix : kPortPrefixes) {
    const std::string p = prefix;
    if (name.size() > p.size() && name.compare(0, p.size(), p) == 0 &&
        std::all_of(name.begin() + static_cast<long>(p.size()), name.end(),
                    [](char c) { return c >= '0' && c <= '9'; }))
      return true;
  }
  return false;
}

// The start of a small file (a sysfs attribute, a lock file): "" where it
// cannot be read.
std::string smallFile(const fs::path& file) {
  constexpr std::size_t kEnough = 256;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return {};
  char buf[kEnough];
  const std::size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  return std::string(buf, n);
}

// A sysfs attribute's first line, "" where there is none.
std::string attribute(const fs::path& file) {
  std::string line = smallFile(file);
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Name order with the numbers as numbers: ttyACM0, ttyS1, ttyUSB2, ttyUSB10.
bool nameBefore(const std::string& a, const std::string& b) {
  auto split = [](const std::string& n) {
    std::size_t i = n.size();
    while (i > 0 && n[i - 1] >= '0' && n[i - 1] <= '9') --i;
    return std::pair<std::string, long>(n.substr(0, i), std::atol(n.c_str() + i));
  };
  return split(a) < split(b);
}

// The names in `folder` whose link ends at the device `name`, as the system
// names them under `shown`.
std::vector<std::string> linksTo(const fs::path& folder, const std::string& name,
                                 const std::string& shown) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code link_ec;
    const fs::path target = fs::read_symlink(it->path(), link_ec);
    if (!link_ec && target.filename() == name)
      found.push_back(shown + "/" + it->path().filename().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The USB device above the tty's device in sysfs, found by walking up to
// the first folder that has an idVendor; nothing for a device not on USB.
std::optional<UsbDescription> usbAbove(const fs::path& device, const fs::path& sys) {
  std::error_code ec;
  fs::path p = fs::canonical(device, ec);
  const fs::path top = fs::canonical(sys, ec);
  if (ec) return std::nullopt;
  for (; !p.empty() && p != top && p != p.root_path(); p = p.parent_path()) {
    if (!fs::exists(p / "idVendor", ec)) continue;
    return UsbDescription{attribute(p / "idVendor"), attribute(p / "idProduct"),
                          attribute(p / "manufacturer"), attribute(p / "product"),
                          attribute(p / "serial")};
  }
  return std::nullopt;
}

// The driver of a tty's device.  Newer kernels put a port and its
// controller of the serial core's own bus (serial-base, drivers "port" and
// "ctrl") between an on-board UART's tty and its device: the driver that
// names the hardware is the first one above those.
std::string driverOf(const fs::path& device, const fs::path& sys) {
  constexpr const char* kSerialCoreBus = "serial-base";
  std::error_code ec;
  fs::path p = fs::canonical(device, ec);
  const fs::path top = fs::canonical(sys, ec);
  if (ec) return {};
  std::string driver;
  for (; !p.empty() && p != top && p != p.root_path(); p = p.parent_path()) {
    std::error_code link_ec;
    const fs::path d = fs::read_symlink(p / "driver", link_ec);
    if (!link_ec) driver = d.filename().string();
    const fs::path bus = fs::read_symlink(p / "subsystem", link_ec);
    if (link_ec || bus.filename() != kSerialCoreBus) break;
  }
  return driver;
}

std::string commandOf(const PortRoots& roots, long pid) {
  if (pid <= 0) return {};
  return attribute(fs::path(roots.proc) / std::to_string(pid) / "comm");
}

// The locks that /proc/locks lists on the node `st` (by the file system's
// device and the node's inode), blocked requests left out.
std::vector<PortHolder> locksOn(const PortRoots& roots, const struct stat& st) {
  std::vector<PortHolder> holders;
  std::ifstream in(fs::path(roots.proc) / "locks");
  char want[64];
  std::snprintf(want, sizeof want, "%02x:%02x:%llu", ::major(st.st_dev), ::minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::string line;
  while (std::getline(in, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 00:05:123 0 EOF"; a waiter has "->"
    // after the number.
    std::istringstream words(line);
    std::string number, kind, mode, access, pid, where;
    words >> number >> kind;
    if (kind == "->") continue;
    words >> mode >> access >> pid >> where;
    if (where != want) continue;
    PortHolder h;
    h.how = kind == "FLOCK"    ? PortHolder::How::kFlock
            : kind == "OFDLCK" ? PortHolder::How::kOpenFile
                               : PortHolder::How::kPosix;
    h.pid = std::atol(pid.c_str());
    if (h.pid <= 0) h.pid = -1;
    h.command = commandOf(roots, h.pid);
    holders.push_back(h);
  }
  return holders;
}

// A UUCP lock file for `name` in the lock folders: its process's number,
// written as text (or, by old programs, as a binary int), and whether that
// process is still there.
std::vector<PortHolder> lockFilesFor(const PortRoots& roots, const std::string& name) {
  std::vector<PortHolder> holders;
  const std::string file = "LCK.." + name;
  std::vector<fs::path> seen;
  for (const std::string& folder : roots.locks) {
    const fs::path path = fs::path(folder) / file;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) continue;
    // /var/lock is mostly a link to /run/lock: one file, told once.
    const fs::path real = fs::canonical(path, ec);
    if (std::find(seen.begin(), seen.end(), real) != seen.end()) continue;
    seen.push_back(real);
    const std::string text = smallFile(path);
    PortHolder h;
    h.how = PortHolder::How::kLockFile;
    // Shown as the system names it, whatever root it was read under.
    h.lock_file =
        (roots.locks.size() == 2 && folder == roots.locks[1] ? "/run/lock/" : "/var/lock/") + file;
    char* end = nullptr;
    const long pid = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() && pid > 0) {
      h.pid = pid;
    } else if (text.size() == sizeof(int)) {
      int binary = 0;
      std::copy(text.begin(), text.end(), reinterpret_cast<char*>(&binary));
      if (binary > 0) h.pid = binary;
    }
    if (h.pid > 0) {
      h.stale = !fs::exists(fs::path(roots.proc) / std::to_string(h.pid), ec);
      h.command = commandOf(roots, h.pid);
    }
    holders.push_back(h);
  }
  return holders;
}

}  // namespace

PortRoots PortRoots::under(const std::string& root) {
  PortRoots r;
  r.root = root;
  while (!r.root.empty() && r.root.back() == '/') r.root.pop_back();
  const fs::path top = r.root.empty() ? "/" : r.root;
  r.sys = (top / "sys").string();
  r.dev = (top / "dev").string();
  r.proc = (top / "proc").string();
  r.locks = {(top / "var/lock").string(), (top / "run/lock").string()};
  return r;
}

bool SerialPort::held() const {
  return std::any_of(holders.begin(), holders.end(), [](const PortHolder& h) { return !h.stale; });
}

std::vector<SerialPort> listSerialPorts(const PortRoots& roots, const Identity& who,
                                        const GroupLookup& groups) {
  std::vector<SerialPort> ports;
  const fs::path ttys = fs::path(roots.sys) / "class/tty";
  std::error_code ec;
  for (auto it = fs::directory_iterator(ttys, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!isPortName(name)) continue;
    const fs::path tty = it->path();
    std::error_code link_ec;
    const bool has_device = fs::exists(tty / "device", link_ec);
    if (name.rfind(kOnBoardPrefix, 0) == 0) {
      // The 8250 driver makes ttyS0-ttyS3 (or more) whether or not a UART
      // is there; those it found none for have type 0, or no device.
      const std::string type = attribute(tty / "type");
      if (!has_device || (!type.empty() && std::atol(type.c_str()) == kPortUnknown)) continue;
    }
    SerialPort p;
    p.name = name;
    p.device = "/dev/" + name;
    p.by_id = linksTo(fs::path(roots.dev) / "serial/by-id", name, "/dev/serial/by-id");
    p.by_path = linksTo(fs::path(roots.dev) / "serial/by-path", name, "/dev/serial/by-path");
    if (has_device) {
      p.driver = driverOf(tty / "device", roots.sys);
      p.usb = usbAbove(tty / "device", roots.sys);
    }
    struct stat st {};
    const std::string node = (fs::path(roots.dev) / name).string();
    p.has_node = ::stat(node.c_str(), &st) == 0;
    if (p.has_node) {
      p.access = deviceAccess(st, who, groups);
      p.holders = locksOn(roots, st);
    }
    for (PortHolder& h : lockFilesFor(roots, name)) p.holders.push_back(h);
    ports.push_back(std::move(p));
  }
  std::sort(ports.begin(), ports.end(),
            [](const SerialPort& a, const SerialPort& b) { return nameBefore(a.name, b.name); });
  return ports;
}

}  // namespace eepgm
