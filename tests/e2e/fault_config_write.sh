# config.KX cannot be written when the user leaves with Return and F10:
# its folder is read-only, or its disk is full.  Either way the error
# handler's general case reports it (70 and 61) with the host's reason, the
# old file stays as it was with no temporary file beside it, the terminal
# is given back and the status is 3.
#
# The superuser writes into read-only folders, so as root the working
# folder is a small tmpfs, remounted read-only for the first case and
# filled up for the second; without root the folder loses its write
# permission and the full disk is skipped.  Where mount does not work for
# root, chattr +i makes the folder unwritable; where that fails too, the
# case is skipped with a message.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"

mounted=
unmount() {
  if [ -n "$mounted" ]; then
    chattr -i "$E2E_WORK" 2>/dev/null
    umount "$E2E_WORK" 2>/dev/null && mounted=
  fi
  chattr -i "$E2E_WORK" 2>/dev/null
  chmod u+w "$E2E_WORK" 2>/dev/null
}
trap 'unmount; e2e_cleanup' EXIT

old_config() { printf 'subdir=C:\\KX\\\r\nbr=9600,E,7,1\r\n'; }

# leave_fails NUMBER REASON COMMAND...: COMMAND spoils the folder while the
# main menu is up (start-up opens config.KX for appending, so the folder
# must still be writable then); Return and F10 then fail with the error
# NUMBER, whose report ends in REASON; config.KX is as it was and nothing
# has been left beside it.
leave_fails() {
  local number=$1 reason=$2 before
  shift 2
  e2e_start
  e2e_wait_at 2 31 "EEPGM.EXE V1.0"
  e2e_keys Space
  e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
  "$@" || e2e_fail "$* failed"
  before=$(ls -A "$E2E_WORK")
  e2e_keys Enter
  e2e_wait_at 25 1 "Enter F10 to quit, any other key to return to menu:"
  e2e_keys F10
  local status lines
  status=$(e2e_wait_exit)
  [ "$status" = 3 ] || e2e_fail "the failed write ended the program with status $status"
  e2e_terminal_restored
  lines=$(e2e_tmux capture-pane -p -S - -t "$E2E_SESSION" | sed 's/ *$//')
  grep -qx -- "--->ERROR # $number <---" <<<"$lines" || e2e_fail "no error $number in the report"
  grep -q -- "config.KX.*: $reason\$" <<<"$lines" || e2e_fail "no reason \"$reason\" in the report"
  cmp -s "$E2E_WORK/config.KX" <(old_config) ||
    e2e_fail "config.KX changed: $(od -c "$E2E_WORK/config.KX")"
  [ "$(ls -A "$E2E_WORK")" = "$before" ] || e2e_fail "files left behind: $(ls -A "$E2E_WORK")"
}

if [ "$(id -u)" != 0 ]; then
  old_config >"$E2E_WORK/config.KX"
  echo "read-only folder: without write permission"
  leave_fails 70 "Permission denied" chmod a-w "$E2E_WORK"
  echo "SKIP full disk: needs root for a small tmpfs"
  echo "PASS"
  exit 0
fi

if mount -t tmpfs -o size=64k,mode=0755 tmpfs "$E2E_WORK" 2>/dev/null; then
  mounted=yes
  old_config >"$E2E_WORK/config.KX"
  echo "read-only folder: a tmpfs remounted read-only"
  leave_fails 70 "Read-only file system" mount -o remount,ro "$E2E_WORK"

  mount -o remount,rw "$E2E_WORK" || e2e_fail "the tmpfs cannot be made writable again"
  # Every block taken (dd ends with "No space left on device").
  fill() { ! dd if=/dev/zero of="$E2E_WORK/filler" bs=4k status=none 2>/dev/null; }
  echo "full disk: a 64 KB tmpfs filled up"
  leave_fails 61 "No space left on device" fill
  unmount
elif old_config >"$E2E_WORK/config.KX" && chattr +i "$E2E_WORK" 2>/dev/null &&
  chattr -i "$E2E_WORK"; then
  echo "read-only folder: chattr +i (mount does not work here)"
  leave_fails 70 "Operation not permitted" chattr +i "$E2E_WORK"
  chattr -i "$E2E_WORK"
  echo "SKIP full disk: mount does not work here"
else
  echo "SKIP read-only folder and full disk: neither mount nor chattr works here"
fi
echo "PASS"
