/*
 * Runs listSerialPorts on a made-up tree of sysfs, /dev, /proc and lock folders, so the results do
 * not hang on the devices of the host. One test lists the tree's ports once, for one ordinary
 * user, and checks them port by port; the other names a root that does not exist.
 */
#include "host/serial_ports.h"

#include <gtest/gtest.h>

#include <string>

#include "support/port_tree.h"

namespace eepgm {
namespace {

using test::PortTree;

// Takes the place of the host's group database: the tree's group alone has a name, and it lists no
// members.
const GroupLookup kGroups = [](gid_t gid) -> std::optional<GroupEntry> {
  if (gid == PortTree::kGroup) return GroupEntry{"dialout", {}};
  return std::nullopt;
};

TEST(SerialPorts, EachPortWithItsNamesDriverUsbDeviceAccessAndHolders) {
  PortTree tree;
  const Identity user{1000, "carol", 1000, {1000}};
  const std::vector<SerialPort> ports =
      listSerialPorts(PortRoots::under(tree.root()), user, kGroups);
  // ttyS1 (type 0), ttyS2 (no device) and tty0 are left out; ttyUSB10
  // comes after ttyUSB0 by number.
  std::vector<std::string> names;
  for (const SerialPort& p : ports) names.push_back(p.name);
  // This must stop the test on a mismatch, since the ports are taken by index from here on.
  ASSERT_EQ(names, (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyUSB0", "ttyUSB10"}));

  const SerialPort& acm = ports[0];
  EXPECT_EQ(acm.driver, "cdc_acm");
  ASSERT_TRUE(acm.usb);
  EXPECT_EQ(acm.usb->vendor_id + ":" + acm.usb->product_id, "2341:0043");
  EXPECT_EQ(acm.usb->manufacturer, "Arduino (www.arduino.cc)");
  // A device without a serial number still has its description; just this field is empty.
  EXPECT_EQ(acm.usb->serial, "");
  EXPECT_EQ(
      acm.by_id,
      (std::vector<std::string>{"/dev/serial/by-id/usb-Arduino__www.arduino.cc__0043_7543-if00"}));
  EXPECT_TRUE(acm.held());
  ASSERT_EQ(acm.holders.size(), 1u);
  EXPECT_EQ(acm.holders[0].how, PortHolder::How::kFlock);
  EXPECT_EQ(acm.holders[0].pid, PortTree::kHolder);
  EXPECT_EQ(acm.holders[0].command, "term");

  const SerialPort& uart = ports[1];
  EXPECT_EQ(uart.driver, "serial");
  EXPECT_FALSE(uart.usb);
  EXPECT_TRUE(uart.by_id.empty());
  // Its lock file's process is gone: stale, held by nothing.
  ASSERT_EQ(uart.holders.size(), 1u);
  EXPECT_TRUE(uart.holders[0].stale);
  EXPECT_EQ(uart.holders[0].pid, 777);
  // The path is shown without tree.root() in front, as the system itself would name it.
  EXPECT_EQ(uart.holders[0].lock_file, "/var/lock/LCK..ttyS0");
  EXPECT_FALSE(uart.held());

  const SerialPort& ftdi = ports[2];
  EXPECT_EQ(ftdi.device, "/dev/ttyUSB0");
  EXPECT_EQ(ftdi.driver, "ftdi_sio");
  ASSERT_TRUE(ftdi.usb);
  EXPECT_EQ(ftdi.usb->product, "FT232R USB UART");
  EXPECT_EQ(ftdi.usb->serial, "A601ZXYZ");
  EXPECT_EQ(
      ftdi.by_id,
      (std::vector<std::string>{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A601ZXYZ-if00-port0"}));
  EXPECT_EQ(ftdi.by_path,
            (std::vector<std::string>{"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"}));
  EXPECT_TRUE(ftdi.has_node);
  // The user's one group is 1000 and the lookup gives dialout no members, so neither way makes him
  // one of the group.
  EXPECT_EQ(ftdi.access.why, DeviceAccess::Why::kNotInGroup);
  EXPECT_EQ(ftdi.access.group, "dialout");
  // A request waiting for a lock holds nothing.
  EXPECT_TRUE(ftdi.holders.empty());

  const SerialPort& bare = ports[3];
  EXPECT_EQ(bare.driver, "pl2303");
  EXPECT_FALSE(bare.usb);
  // A port without a node is still listed, and a lock file that is not stale is enough to make it
  // held.
  EXPECT_FALSE(bare.has_node);
  ASSERT_EQ(bare.holders.size(), 1u);
  EXPECT_EQ(bare.holders[0].how, PortHolder::How::kLockFile);
  EXPECT_EQ(bare.holders[0].lock_file, "/run/lock/LCK..ttyUSB10");
  EXPECT_TRUE(bare.held());
}

TEST(SerialPorts, ATreeThatIsNotThereHasNoPorts) {
  EXPECT_TRUE(listSerialPorts(PortRoots::under("/nonexistent/eepgm"), Identity{}, kGroups).empty());
}

}  // namespace
}  // namespace eepgm
