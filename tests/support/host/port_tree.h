#pragma once
// A host's serial devices as sysfs, /dev, /proc and the lock folders show
// them, made in a folder of the test's own: an FTDI adapter (ttyUSB0, with
// its by-id and by-path names), a CDC ACM board (ttyACM0) that another
// program holds with flock, an on-board UART (ttyS0) with a stale lock
// file, two ttyS places with no UART (ttyS1 of type 0, ttyS2 with no
// device), a console tty that is no serial port, and ttyUSB10, whose node
// is missing and whose lock file names a live process.

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace eepgm::test {

class PortTree {
 public:
  /// The group the device nodes belong to.
  static constexpr gid_t kGroup = 20;
  /// The process that holds ttyACM0, and whose lock file ttyUSB10 has.
  static constexpr long kHolder = 4242;

  PortTree() {
    root_ = folder_.path();
    std::filesystem::permissions(root_, std::filesystem::perms(0755));
    const std::string usb = "sys/devices/pci0000:00/0000:00:14.0/usb1";
    // The FTDI adapter: the USB device, its interface, the usb-serial port
    // device and its tty.
    usbDevice(usb + "/1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A601ZXYZ");
    const std::string ftdi = usb + "/1-2/1-2:1.0/ttyUSB0";
    driver(ftdi, "usb-serial", "ftdi_sio");
    classTty("ttyUSB0", ftdi);
    // The ACM board: its tty hangs off the interface itself; it has no
    // serial number.
    usbDevice(usb + "/1-3", "2341", "0043", "Arduino (www.arduino.cc)", "", "");
    const std::string acm = usb + "/1-3/1-3:1.0";
    driver(acm, "usb", "cdc_acm");
    classTty("ttyACM0", acm);
    // The on-board UART, behind the serial core's port and controller, and
    // the 8250's places without one.
    const std::string pnp = "sys/devices/pnp0/00:00";
    driver(pnp, "pnp", "serial");
    driver(pnp + "/00:00:0", "serial-base", "ctrl");
    driver(pnp + "/00:00:0/00:00:0.0", "serial-base", "port");
    classTty("ttyS0", pnp + "/00:00:0/00:00:0.0");
    write(pnp + "/00:00:0/00:00:0.0/tty/ttyS0/type", "4\n");
    driver("sys/devices/platform/serial8250", "platform", "serial8250");
    classTty("ttyS1", "sys/devices/platform/serial8250");
    write("sys/devices/platform/serial8250/tty/ttyS1/type", "0\n");
    mkdirs("sys/devices/virtual/tty/ttyS2");
    link("sys/class/tty/ttyS2", "../../devices/virtual/tty/ttyS2");
    mkdirs("sys/devices/virtual/tty/tty0");
    link("sys/class/tty/tty0", "../../devices/virtual/tty/tty0");
    // ttyUSB10: a port device with no USB device above it (sysfs alone).
    driver("sys/devices/platform/usbsim/ttyUSB10", "usb-serial", "pl2303");
    classTty("ttyUSB10", "sys/devices/platform/usbsim/ttyUSB10");

    for (const char* n : {"ttyUSB0", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "tty0"}) {
      write(std::string("dev/") + n, "");
      ::chown(path(std::string("dev/") + n).c_str(), 0, kGroup);
      ::chmod(path(std::string("dev/") + n).c_str(), 0660);
    }
    mkdirs("dev/serial/by-id");
    mkdirs("dev/serial/by-path");
    link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A601ZXYZ-if00-port0", "../../ttyUSB0");
    link("dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", "../../ttyUSB0");
    link("dev/serial/by-id/usb-Arduino__www.arduino.cc__0043_7543-if00", "../../ttyACM0");

    // ttyACM0 is flocked by kHolder; a request waiting on ttyUSB0 holds
    // nothing.
    write("proc/" + std::to_string(kHolder) + "/comm", "term\n");
    write("proc/locks", "1: POSIX  ADVISORY  WRITE 99 fd:01:12 0 EOF\n" +
                            lockLine("2: FLOCK", "ttyACM0") + lockLine("2: -> FLOCK", "ttyUSB0"));
    write("var/lock/LCK..ttyS0", "       777\n");
    write("run/lock/LCK..ttyUSB10", std::to_string(kHolder) + "\n");
  }
  PortTree(const PortTree&) = delete;
  PortTree& operator=(const PortTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  void write(const std::string& rel, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    std::ofstream(path(rel)) << text;
  }

 private:
  void mkdirs(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }
  void link(const std::string& rel, const std::string& target) const {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    std::filesystem::create_symlink(target, path(rel));
  }
  // A relative link from `from` (a folder under the root) to `to`.
  std::string relative(const std::string& from, const std::string& to) const {
    return std::filesystem::relative(path(to), path(from)).string();
  }
  void usbDevice(const std::string& dir, const char* vid, const char* pid, const char* maker,
                 const char* product, const char* serial) const {
    write(dir + "/idVendor", std::string(vid) + "\n");
    write(dir + "/idProduct", std::string(pid) + "\n");
    write(dir + "/manufacturer", std::string(maker) + "\n");
    if (*product) write(dir + "/product", std::string(product) + "\n");
    if (*serial) write(dir + "/serial", std::string(serial) + "\n");
  }
  void driver(const std::string& device, const std::string& bus, const std::string& name) const {
    const std::string drv = "sys/bus/" + bus + "/drivers/" + name;
    mkdirs(drv);
    mkdirs(device);
    link(device + "/driver", relative(device, drv));
    link(device + "/subsystem", relative(device, "sys/bus/" + bus));
  }
  // /sys/class/tty/NAME, a link to DEVICE/tty/NAME, whose "device" link
  // leads back to DEVICE.
  void classTty(const std::string& name, const std::string& device) const {
    const std::string tty = device + "/tty/" + name;
    mkdirs(tty);
    link(tty + "/device", relative(tty, device));
    link("sys/class/tty/" + name, relative("sys/class/tty", tty));
  }
  std::string lockLine(const std::string& head, const std::string& node) const {
    struct stat st {};
    ::stat(path("dev/" + node).c_str(), &st);
    char where[64];
    std::snprintf(where, sizeof where, "%02x:%02x:%llu", ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return head + "  ADVISORY  WRITE " + std::to_string(kHolder) + " " + where + " 0 EOF\n";
  }

  TempFolder folder_{"eepgm-ports"};
  std::string root_;
};

}  // namespace eepgm::test
