/*
 * Checks the access decision and its wording, first on made-up nodes and then on a real one. The
 * first test feeds deviceAccess its own stat records, identities and group table, so the result
 * does not depend on the machine's accounts, and hands some of the answers to accessCure. The
 * second needs root: it gives a pty to a group, then forks a child that becomes another user and
 * opens the pty through PosixSerial. The child's message returns over a pipe and the parent
 * compares it. The master stays open until the child has ended, since the slave goes away with it.
 */
#include "host/device_access.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

#include "host/serial_posix.h"
#include "platform/errors.h"

namespace eepgm {
namespace {

using Why = DeviceAccess::Why;

constexpr gid_t kDialout = 20;
constexpr gid_t kUucp = 10;

// The file type is set beside the permission bits, as in a real stat, so the mode 0060 expected in
// a cure below also shows that the type bits are left out of the text.
struct stat node(uid_t uid, gid_t gid, mode_t mode) {
  struct stat st {};
  st.st_uid = uid;
  st.st_gid = gid;
  st.st_mode = S_IFCHR | mode;
  return st;
}

TEST(DeviceAccess, TheOwnerTheGroupOrTheOthersDecideAndTheCureNamesTheGroup) {
  const GroupLookup groups = [](gid_t gid) -> std::optional<GroupEntry> {
    static const std::map<gid_t, GroupEntry> table = {
        {kDialout, {"dialout", {"alice", "bob"}}},
        {kUucp, {"uucp", {}}},
        {1000, {"alice", {}}},
    };
    // A number the table lacks, such as 77 or 0, gives nothing, and the decision must then name
    // the group by its number.
    auto it = table.find(gid);
    if (it == table.end()) return std::nullopt;
    return it->second;
  };
  const Identity alice{1000, "alice", 1000, {1000, kDialout}};
  // bob is listed in dialout, but this login began before he was added.
  const Identity bob{1001, "bob", 1001, {1001}};
  // No entry lists carol, so a group that may open the node gives kNotInGroup for her, where bob
  // gets kGroupNotYetActive.
  const Identity carol{1002, "carol", 1002, {1002}};
  const Identity root{0, "root", 0, {0}};
  struct Case {
    const char* what;
    struct stat st;
    Identity who;
    Why why;
    const char* group;
  };
  // Reading and writing are both needed: 0640 gives the group only 4 of the 6, so alice gets
  // kNoneMay although she is in dialout.
  const Case cases[] = {
      {"a member", node(0, kDialout, 0660), alice, Why::kMayOpen, "dialout"},
      {"not a member", node(0, kDialout, 0660), carol, Why::kNotInGroup, "dialout"},
      {"listed, not in this login", node(0, kDialout, 0660), bob, Why::kGroupNotYetActive,
       "dialout"},
      {"the uucp group", node(0, kUucp, 0660), carol, Why::kNotInGroup, "uucp"},
      {"a group without a name", node(0, 77, 0660), carol, Why::kNotInGroup, "77"},
      {"open to all", node(0, kDialout, 0666), carol, Why::kMayOpen, "dialout"},
      {"the owner", node(1002, kDialout, 0600), carol, Why::kMayOpen, "dialout"},
      // The owner's bits count for the owner even where the group's would do.
      {"an owner refused", node(1000, kDialout, 0460), alice, Why::kOwnerMayNot, "dialout"},
      {"the group may only read", node(0, kDialout, 0640), alice, Why::kNoneMay, "dialout"},
      {"root's alone", node(0, 0, 0600), carol, Why::kNoneMay, "0"},
      {"the superuser", node(5, kDialout, 0000), root, Why::kMayOpen, "dialout"},
  };
  for (const Case& c : cases) {
    const DeviceAccess a = deviceAccess(c.st, c.who, groups);
    EXPECT_EQ(a.why, c.why) << c.what;
    EXPECT_EQ(a.group, c.group) << c.what;
  }
  EXPECT_EQ(accessCure(deviceAccess(node(0, kDialout, 0660), carol, groups)),
            "the device belongs to group dialout, which you are not in (sudo usermod -aG "
            "dialout $USER, then log in again)");
  EXPECT_EQ(accessCure(deviceAccess(node(0, kDialout, 0660), bob, groups)),
            "the device belongs to group dialout, which you were added to after this login "
            "began (log in again, or run newgrp dialout)");
  EXPECT_EQ(accessCure(deviceAccess(node(1002, kDialout, 0060), carol, groups)),
            "the device is yours, but its mode 0060 does not let you read and write it (chmod "
            "u+rw on it)");
  EXPECT_EQ(accessCure(deviceAccess(node(0, kDialout, 0660), alice, groups)), "");
}

// The real port's open, in a child that runs as another user, of a pty of
// mode 0660 whose group that user is not in.
TEST(DeviceAccess, APortThatRefusesTheUserNamesItsGroupAndTheCure) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to hand the pty to another user";
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  // A group the other user (nobody's number) is not in.
  const group* dialout = ::getgrnam("dialout");
  // The number is copied out before the next lookup, because getgrnam's result may lie in static
  // storage that getgrgid overwrites.
  const gid_t gid = dialout != nullptr ? dialout->gr_gid : kDialout;
  const std::optional<GroupEntry> entry = systemGroups()(gid);
  const std::string name = entry ? entry->name : std::to_string(gid);
  // This comes after grantpt, which may set the slave's owner, group and mode itself.
  ASSERT_EQ(::chown(slave.c_str(), 0, gid), 0);
  ASSERT_EQ(::chmod(slave.c_str(), 0660), 0);

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    constexpr uid_t kNobody = 65534;
    std::string said;
    // The order matters: after setuid the child could no longer change its groups. Dropping the
    // supplementary groups keeps one inherited from root from opening the pty.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      said = std::string("cannot become another user: ") + std::strerror(errno);
    } else {
      PosixSerial port(slave);
      try {
        port.open("COM1: 9600,N,8,1");
        said = "opened";
      } catch (const DosError& e) {
        said = std::to_string(e.number()) + " " + e.reason();
      }
    }
    (void)!::write(out[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string said;
  char buf[512];
  // The read returns 0 only when no write end is left open, so the parent closes its own first and
  // the child's goes at its exit.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
  EXPECT_EQ(said, std::to_string(dos::kPermissionDenied) + " " + slave +
                      ": permission denied: the device belongs to group " + name +
                      ", which you are not in (sudo usermod -aG " + name +
                      " $USER, then log in again)");
}

}  // namespace
}  // namespace eepgm
