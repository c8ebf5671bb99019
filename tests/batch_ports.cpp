// eepgm-batch ports on a host's trees made by the test: the lines and the
// JSON objects a script reads, as the superuser and as a user the device
// group does not have.

#include <grp.h>

#include <optional>

#include "batch_support.h"
#include "support/port_tree.h"

namespace batch_test {
namespace {

using eepgm::test::PortTree;

// The fixture adds a second way to run the program: batch() runs it as the test's own user,
// asNobody() as a user without the nodes' group. The listing's access words depend on who asks, so
// the same tree gives different lines through each.
class BatchPorts : public BatchTest {
 protected:
  // The name of the nodes' group on this host, as the listing reads it.
  static std::string groupName() {
    // A host may have no entry for this id. getgrgid then gives null and the bare number stands in
    // for the name, so the expected texts hold on either kind of host.
    const group* g = ::getgrgid(PortTree::kGroup);
    return g != nullptr ? g->gr_name : std::to_string(PortTree::kGroup);
  }

  // eepgm-batch with `args`, run as the user nobody: its standard output;
  // nothing where nobody cannot start the program (a checkout in a folder
  // that only its owner may enter, as /root).
  std::optional<std::string> asNobody(const std::vector<std::string>& args) {
    // The path is made before the fork, since parent and child both use it: the child writes there
    // and the parent reads it back after the child has ended.
    const std::string out = path("nobody.out");
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Opened while the child is still the superuser: nobody could not create a file of mode 0600
      // in the test's folder by itself, but may write through a descriptor it already holds.
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 1);
      constexpr uid_t kNobody = 65534;
      // The order matters: setgroups and setgid need the privilege that setuid gives up. Emptying
      // the supplementary groups matters too, for one left over from root could grant the access
      // the test wants denied.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        ::_exit(99);
      // Filled completely before the pointers are taken: a later insertion could move the strings
      // and leave argv dangling.
      std::vector<std::string> all{batch_};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(batch_.c_str(), argv.data());
      ::_exit(98);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Status 98 comes from the child's line after execv, reached only when the program could not
    // be started. It makes the caller skip; a failed change of user exits with 99 and fails the
    // expectation below instead.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 98) return std::nullopt;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return readText(out);
  }
};

// The tree's ports are compared as a whole list, so an extra port, a missing one or another order
// fails as well. Then the same tree is listed as nobody, where ttyUSB0 turns from openable to
// refused with the advice to join the group.
TEST_F(BatchPorts, OneLineAPortWithItsNamesUsbDeviceAccessAndLocks) {
  PortTree tree;
  const Result r = batch({"ports", "--root", tree.root()});
  EXPECT_EQ(r.status, 0) << r.err;
  // ttyS1 and ttyS2 have no UART behind them, tty0 is no serial port.
  const std::vector<std::string> expected = {
      "/dev/ttyACM0: cdc_acm, USB 2341:0043 Arduino (www.arduino.cc), by-id "
      "/dev/serial/by-id/usb-Arduino__www.arduino.cc__0043_7543-if00, you may open it, locked by "
      "term (process 4242, flock)",
      "/dev/ttyS0: serial, you may open it, a stale lock file /var/lock/LCK..ttyS0 (process 777 is "
      "gone), not locked",
      "/dev/ttyUSB0: ftdi_sio, USB 0403:6001 FTDI FT232R USB UART, serial A601ZXYZ, by-id "
      "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A601ZXYZ-if00-port0, by-path "
      "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0, you may open it, not locked",
      "/dev/ttyUSB10: pl2303, no device node, locked by term (process 4242, lock file "
      "/run/lock/LCK..ttyUSB10)",
  };
  EXPECT_EQ(lines(r.out), expected);

  // The lines above have been checked by now for any user; only the change to nobody needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to list the ports as another user";
  const std::string g = groupName();
  const std::optional<std::string> as_nobody = asNobody({"ports", "--root", tree.root()});
  if (!as_nobody) GTEST_SKIP() << batch_ << " is in a folder the user nobody may not enter";
  const std::vector<std::string> seen = lines(*as_nobody);
  ASSERT_EQ(seen.size(), 4u);
  // Index 2 is ttyUSB0, after ttyACM0 and ttyS0. Apart from the access words its line is the
  // superuser's, lock state included.
  EXPECT_EQ(seen[2],
            "/dev/ttyUSB0: ftdi_sio, USB 0403:6001 FTDI FT232R USB UART, serial A601ZXYZ, by-id "
            "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A601ZXYZ-if00-port0, by-path "
            "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0, you may not open it: the "
            "device belongs to group " +
                g + ", which you are not in (sudo usermod -aG " + g +
                " $USER, then log in again), not locked");
}

// Unlike the plain lines, the objects name the node's group even where access is ok, so this test
// needs root from its start.
TEST_F(BatchPorts, JsonOneObjectAPort) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the nodes their group";
  PortTree tree;
  const Result r = batch({"ports", "--json", "--root", tree.root()});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> objects = lines(r.out);
  ASSERT_EQ(objects.size(), 4u) << r.out;
  EXPECT_EQ(objects[0],
            "{\"port\":\"/dev/ttyACM0\",\"by_id\":[\"/dev/serial/by-id/"
            "usb-Arduino__www.arduino.cc__0043_7543-if00\"],\"by_path\":[],\"driver\":\"cdc_acm\","
            "\"usb\":{\"vendor_id\":\"2341\",\"product_id\":\"0043\",\"manufacturer\":\"Arduino "
            "(www.arduino.cc)\",\"product\":\"\",\"serial\":\"\"},\"access\":\"ok\",\"group\":\"" +
                groupName() +
                "\",\"held\":true,\"holders\":[{\"how\":\"flock\",\"pid\":4242,\"command\":"
                "\"term\"}]}");
  // A port without a device node has no group key, its access is no-node, and an unknown USB
  // device is null rather than an object of empty strings.
  EXPECT_EQ(objects[3],
            "{\"port\":\"/dev/ttyUSB10\",\"by_id\":[],\"by_path\":[],\"driver\":\"pl2303\","
            "\"usb\":null,\"access\":\"no-node\",\"held\":true,\"holders\":[{\"how\":\"lock-file\","
            "\"pid\":4242,\"command\":\"term\",\"file\":\"/run/lock/LCK..ttyUSB10\",\"stale\":"
            "false}]}");
  const std::optional<std::string> as_nobody = asNobody({"ports", "--json", "--root", tree.root()});
  if (!as_nobody) GTEST_SKIP() << batch_ << " is in a folder the user nobody may not enter";
  const std::vector<std::string> seen = lines(*as_nobody);
  ASSERT_EQ(seen.size(), 4u);
  // The match stops inside the why text, so the advice that follows it is left to the test of the
  // plain lines.
  EXPECT_PRED2(contains, seen[2],
               "\"access\":\"denied\",\"group\":\"" + groupName() +
                   "\",\"why\":\"the device belongs to group " + groupName() +
                   ", which you are not in");
}

TEST_F(BatchPorts, ADevicesOwnWordsReachTheTerminalWithoutItsControlBytes) {
  PortTree tree;
  // Written over the tree's product text before the listing runs. It holds an escape sequence that
  // clears a terminal, a bell byte, and the newline that ends the text.
  tree.write("sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/product", "FT232R\x1b[2J\x07 UART\n");
  const Result r = batch({"ports", "--root", tree.root()});
  const std::vector<std::string> seen = lines(r.out);
  ASSERT_EQ(seen.size(), 4u);
  // Each control byte becomes one question mark, 1B and 07 here, while the printable rest of the
  // sequence, [2J, stays. The final newline is dropped.
  EXPECT_PRED2(contains, seen[2], "USB 0403:6001 FTDI FT232R?[2J? UART, serial A601ZXYZ");
  const Result j = batch({"ports", "--json", "--root", tree.root()});
  EXPECT_PRED2(contains, j.out, "\"product\":\"FT232R\\u001b[2J\\u0007 UART\"");
}

TEST_F(BatchPorts, NoPortIsToldAndIsNoFailureAndPortOptionsAreRefused) {
  // The built-in boards' words are not the listing's: a bad one does not
  // stop it.
  const Result none = batch({"ports", "--root", path("empty")}, "", {"EEPGM_BOARD=bogus"});
  // An empty listing succeeds with nothing on standard output, so a script reading lines sees zero
  // ports; the notice goes to standard error.
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_PRED2(contains, none.err, "no serial device found");
  // Three mixtures are refused with status 4: a port option for the listing, a file operand for
  // the listing, and the listing's --root given to a burn.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"ports", "--port", "sim"},
                                               {"ports", "FILE"},
                                               {"burn", "x.s19", "--port", "sim", "--root", "/"}}) {
    const Result bad = batch(args);
    EXPECT_EQ(bad.status, 4) << args.back();
    EXPECT_EQ(bad.out, "");
  }
}

}  // namespace
}  // namespace batch_test
