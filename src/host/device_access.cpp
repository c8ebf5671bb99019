#include "host/device_access.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace eepgm {

namespace {

// The read and write bits of the owner, the group and the others.
constexpr mode_t kOwnerRw = S_IRUSR | S_IWUSR;
constexpr mode_t kGroupRw = S_IRGRP | S_IWGRP;
constexpr mode_t kOtherRw = S_IROTH | S_IWOTH;

bool allOf(mode_t mode, mode_t bits) { return (mode & bits) == bits; }

// The buffer the reentrant passwd and group calls fill: enough for the
// largest entry the system says it has, and grown where a group lists more
// members than that.
std::vector<char> entryBuffer(int which) {
  const long size = ::sysconf(which);
  return std::vector<char>(size > 0 ? static_cast<std::size_t>(size) : 16384);
}

}  // namespace

// The reentrant calls throughout: a batch run opens its ports, and so may
// come here, on several threads at once.
Identity Identity::current() {
  Identity who;
  who.uid = ::geteuid();
  who.account_gid = ::getgid();
  std::vector<char> buf = entryBuffer(_SC_GETPW_R_SIZE_MAX);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(who.uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
    who.user = pw.pw_name;
    who.account_gid = pw.pw_gid;
  }
  who.groups.push_back(::getegid());
  const int n = ::getgroups(0, nullptr);
  if (n > 0) {
    std::vector<gid_t> supplementary(static_cast<std::size_t>(n));
    const int got = ::getgroups(n, supplementary.data());
    if (got > 0)
      who.groups.insert(who.groups.end(), supplementary.begin(), supplementary.begin() + got);
  }
  return who;
}

GroupLookup systemGroups() {
  return [](gid_t gid) -> std::optional<GroupEntry> {
    constexpr std::size_t kLargestBuffer = 1 << 20;
    std::vector<char> buf = entryBuffer(_SC_GETGR_R_SIZE_MAX);
    group g{};
    group* found = nullptr;
    int err;
    while ((err = ::getgrgid_r(gid, &g, buf.data(), buf.size(), &found)) == ERANGE &&
           buf.size() < kLargestBuffer)
      buf.resize(buf.size() * 2);
    if (err != 0 || found == nullptr) return std::nullopt;
    GroupEntry entry{g.gr_name, {}};
    for (char** m = g.gr_mem; m != nullptr && *m != nullptr; ++m) entry.members.push_back(*m);
    return entry;
  };
}

DeviceAccess deviceAccess(const struct stat& st, const Identity& who, const GroupLookup& groups) {
  DeviceAccess access;
  const std::optional<GroupEntry> entry = groups(st.st_gid);
  access.group = entry ? entry->name : std::to_string(st.st_gid);
  access.mode = st.st_mode & 07777;
  if (who.uid == 0) return access;
  // The kernel looks at the owner's bits for the owner, the group's for a
  // member, the others' for the rest; only the one class counts.
  if (st.st_uid == who.uid) {
    if (allOf(st.st_mode, kOwnerRw)) return access;
    access.why = DeviceAccess::Why::kOwnerMayNot;
    return access;
  }
  const bool in_login =
      std::find(who.groups.begin(), who.groups.end(), st.st_gid) != who.groups.end();
  if (in_login) {
    if (allOf(st.st_mode, kGroupRw)) return access;
  } else if (allOf(st.st_mode, kOtherRw)) {
    return access;
  }
  if (in_login || !allOf(st.st_mode, kGroupRw)) {
    access.why = DeviceAccess::Why::kNoneMay;
    return access;
  }
  const bool listed =
      st.st_gid == who.account_gid ||
      (entry && !who.user.empty() &&
       std::find(entry->members.begin(), entry->members.end(), who.user) != entry->members.end());
  access.why = listed ? DeviceAccess::Why::kGroupNotYetActive : DeviceAccess::Why::kNotInGroup;
  return access;
}

std::string accessCure(const DeviceAccess& access) {
  const std::string& g = access.group;
  switch (access.why) {
    case DeviceAccess::Why::kMayOpen:
      return {};
    case DeviceAccess::Why::kNotInGroup:
      return "the device belongs to group " + g + ", which you are not in (sudo usermod -aG " + g +
             " $USER, then log in again)";
    case DeviceAccess::Why::kGroupNotYetActive:
      return "the device belongs to group " + g +
             ", which you were added to after this login began (log in again, or run newgrp " + g +
             ")";
    case DeviceAccess::Why::kOwnerMayNot: {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(access.mode));
      return std::string("the device is yours, but its mode ") + mode +
             " does not let you read and write it (chmod u+rw on it)";
    }
    case DeviceAccess::Why::kNoneMay:
      return "the device lets neither you nor its group " + g +
             " read and write it (a udev rule can give it a group and mode 0660)";
  }
  return {};
}

std::string permissionDeniedText(const std::string& device) {
  std::string text = device + ": permission denied";
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) return text;
  const std::string cure = accessCure(deviceAccess(st, Identity::current(), systemGroups()));
  return cure.empty() ? text : text + ": " + cure;
}

}  // namespace eepgm
