#pragma once
// Who may open a device node, decided from its mode, owner and group and
// the groups of this login, without opening it; and, where the answer is
// no, the words that tell the user why and what to do.  A serial adapter
// usually belongs to a group (dialout, or uucp on some systems) that a
// user must be in, and a user just added to it has it only from the next
// login on.

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace eepgm {

/// The user this program runs as.
struct Identity {
  uid_t uid = 0;
  std::string user;           // the account's name, as group entries list it
  gid_t account_gid = 0;      // the account's own group (its passwd entry)
  std::vector<gid_t> groups;  // the groups of this login: effective and supplementary
  /// The running program's identity.
  static Identity current();
};

/// A group's entry: its name and the users it lists.
struct GroupEntry {
  std::string name;
  std::vector<std::string> members;
};

/// Looks a group up by number; nothing when the system has no such group.
using GroupLookup = std::function<std::optional<GroupEntry>(gid_t)>;

/// The system's group entries (getgrgid).
GroupLookup systemGroups();

/// Whether a user may open a device for reading and writing, and if not,
/// why.
struct DeviceAccess {
  enum class Why {
    kMayOpen,
    kNotInGroup,         // the group may, and the user is not in it
    kGroupNotYetActive,  // the group may, and lists the user, but this login began before
    kOwnerMayNot,        // the user owns it, and its mode lets the owner not read and write
    kNoneMay,            // neither the group nor the others may: only its owner or root
  };
  Why why = Why::kMayOpen;
  bool mayOpen() const { return why == Why::kMayOpen; }
  std::string group;  // the node's group, by name (its number where it has none)
  mode_t mode = 0;    // the node's permission bits
};

/// Decides for the node `st` and the user `who`.  The superuser may open
/// every device.
DeviceAccess deviceAccess(const struct stat& st, const Identity& who, const GroupLookup& groups);

/// Why the user may not open `device` and the cure, as a clause after
/// "permission denied: " ("the device belongs to group dialout, which you
/// are not in (sudo usermod -aG dialout $USER, then log in again)"); ""
/// for kMayOpen.
std::string accessCure(const DeviceAccess& access);

/// The report of an open of `device` refused with EACCES: "DEVICE:
/// permission denied: " and the cause and cure read from the node itself;
/// "DEVICE: permission denied" alone where the node says nothing (it grants
/// access, so something else refused it).
std::string permissionDeniedText(const std::string& device);

}  // namespace eepgm
