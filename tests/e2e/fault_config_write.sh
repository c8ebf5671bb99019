# config.KX cannot be written when the user leaves with Return and F10:
# its folder became read-only, or its disk is full.  F10 reports it with the
# host's reason instead of ending the program.  Then either F10 quits
# without saving (status 1), the old file whole with nothing left beside it,
# or any other key goes back to the menu, where the user mends it and F10
# saves the change made in the run.  A folder read-only from the start is
# warned of once at start-up, with the settings read.
#
# The superuser writes into read-only folders, so as root the working
# folder is a small tmpfs, remounted read-only or filled up; without root
# the folder and the file lose their write permission and the full disk is
# skipped.  Where mount does not work for root, the cases are skipped with
# a message.
# e2e cases: read_only full_disk full_disk_in_place

source "$(dirname "$0")/lib.sh"
e2e_init "$@"

mounted=
unmount() {
  if [ -n "$mounted" ]; then umount "$E2E_WORK" 2>/dev/null && mounted=; fi
  chmod -R u+w "$E2E_WORK" 2>/dev/null
}
trap 'e2e_tmux kill-server >/dev/null 2>&1; unmount; e2e_cleanup' EXIT

old_config() { printf 'subdir=C:\\KX\\\r\nbr=9600,E,7,1\r\n'; }

# The report at F10, with REASON at the end of its second line.
f10_report() {
  e2e_keys Enter
  e2e_wait_at 25 1 "Enter F10 to quit, any other key to return to menu:"
  e2e_keys F10
  e2e_wait_at 8 6 "The settings could not be saved in config.KX:"
  e2e_row 9 | sed 's/ *$//' | grep -q -- "config.KX: $1\$" ||
    e2e_fail "no reason \"$1\" in the report"
}

# quit_unsaved: F10 at the report; status 1, config.KX as it was, nothing
# left beside it.
quit_unsaved() {
  local before status
  before=$(ls -A "$E2E_WORK")
  e2e_keys F10
  status=$(e2e_wait_exit)
  [ "$status" = 1 ] || e2e_fail "quitting without saving ended with status $status"
  e2e_terminal_restored
  cmp -s "$E2E_WORK/config.KX" <(old_config) ||
    e2e_fail "config.KX changed: $(od -c "$E2E_WORK/config.KX")"
  [ "$(ls -A "$E2E_WORK")" = "$before" ] || e2e_fail "files left behind: $(ls -A "$E2E_WORK")"
}

# mend_and_save COMMAND...: back to the menu, COMMAND mends the folder, and
# F10 saves the run's change.
mend_and_save() {
  e2e_keys Space
  e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
  "$@" || e2e_fail "$* failed"
  e2e_quit
  grep -q "^assembler=asm2"$'\r'"\$" "$E2E_WORK/config.KX" ||
    e2e_fail "the run's change is not in config.KX: $(od -c "$E2E_WORK/config.KX")"
}

# spoiled REASON SPOIL MEND: SPOIL spoils the folder while the main menu is
# up; F10 reports REASON; then once quitting and once mending with MEND.
spoiled() {
  local reason=$1 spoil=$2 mend=$3
  # A run with a change to save, the folder spoiled under it, to F10.
  spoiled_at_f10() {
    old_config >"$E2E_WORK/config.KX"
    e2e_start
    e2e_past_notice
    e2e_set_assembler asm2
    $spoil || e2e_fail "$spoil failed"
    f10_report "$reason"
  }
  spoiled_at_f10
  quit_unsaved
  $mend || e2e_fail "$mend failed"

  spoiled_at_f10
  mend_and_save $mend
}

# read_only_from_start REASON SPOIL MEND: the folder cannot be written
# when the program starts: a warning once, the settings read, and F10
# reports.
read_only_from_start() {
  local reason=$1 spoil=$2 mend=$3
  old_config >"$E2E_WORK/config.KX"
  $spoil || e2e_fail "$spoil failed"
  e2e_start
  e2e_wait_at 2 31 "EEPGM.EXE V$E2E_VERSION"
  e2e_keys Space
  e2e_wait_at 8 6 "The settings cannot be saved in config.KX:"
  e2e_row 9 | sed 's/ *$//' | grep -q -- ": $reason\$" || e2e_fail "no reason \"$reason\""
  e2e_keys Space
  e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
  e2e_expect_at 25 30 'Current subdirectory = C:\KX\'
  e2e_set_assembler asm2
  f10_report "$reason"
  quit_unsaved
  $mend || e2e_fail "$mend failed"
}

mount_work() {
  mount -t tmpfs -o size=64k,mode=0755 tmpfs "$E2E_WORK" 2>/dev/null ||
    e2e_skip "$1: mount does not work here"
  mounted=yes
}

case $E2E_CASE in
  read_only)
    if [ "$(id -u)" != 0 ]; then
      lock() { chmod a-w "$E2E_WORK/config.KX" "$E2E_WORK"; }
      unlock() { chmod u+w "$E2E_WORK" "$E2E_WORK/config.KX"; }
      echo "read-only file and folder: without write permission"
      spoiled "Permission denied" lock unlock
      echo "read-only from the start: without write permission"
      read_only_from_start "Permission denied" lock unlock
    else
      mount_work "read-only folder, as root"
      ro() { mount -o remount,ro "$E2E_WORK"; }
      rw() { mount -o remount,rw "$E2E_WORK"; }
      echo "read-only folder: a tmpfs remounted read-only"
      spoiled "Read-only file system" ro rw
      echo "read-only from the start: a tmpfs mounted read-only"
      read_only_from_start "Read-only file system" ro rw
    fi
    ;;
  full_disk)
    [ "$(id -u)" = 0 ] || e2e_skip "full disk: needs root for a small tmpfs"
    mount_work "full disk"
    # Every block taken (dd ends with "No space left on device").
    fill() { ! dd if=/dev/zero of="$E2E_WORK/filler" bs=4k status=none 2>/dev/null; }
    empty() { rm -f "$E2E_WORK/filler"; }
    echo "full disk: a 64 KB tmpfs filled up"
    spoiled "No space left on device" fill empty
    ;;
  full_disk_in_place)
    [ "$(id -u)" = 0 ] || e2e_skip "full disk, written in place: needs root for a small tmpfs"
    command -v setpriv >/dev/null || e2e_skip "full disk, written in place: no setpriv to run as another user"
    mount_work "full disk, written in place"
    fill() { ! dd if=/dev/zero of="$E2E_WORK/filler" bs=4k status=none 2>/dev/null; }
    empty() { rm -f "$E2E_WORK/filler"; }
    # Written in place on a full disk: the folder is the superuser's and
    # config.KX another user's to write, so that user's program can make no
    # file beside it.  The new settings need a block more than the old file
    # has, and there is none: the file stays as it was, every line of it.
    echo "full disk, written in place: a folder the user cannot write"
    { printf 'subdir=C:\\KX\\\r\n'; printf 'display=%04000d\r\n' 0; printf 'br=9600,E,7,1\r\n'; } \
      >"$E2E_WORK/config.KX"
    cp "$E2E_WORK/config.KX" "$E2E_TMP/config.before"
    chmod 666 "$E2E_WORK/config.KX"
    chmod 755 "$E2E_TMP" "$E2E_WORK"
    fill
    before=$(ls -A "$E2E_WORK")
    E2E_PROGRAM=setpriv e2e_start -- --reuid=65534 --regid=65534 --clear-groups "$E2E_BUILD/eepgm"
    e2e_past_notice
    e2e_set_assembler "$(printf 'asm%0100d' 0)"
    f10_report "No space left on device"
    e2e_keys F10
    status=$(e2e_wait_exit)
    [ "$status" = 1 ] || e2e_fail "quitting without saving ended with status $status"
    cmp -s "$E2E_WORK/config.KX" "$E2E_TMP/config.before" ||
      e2e_fail "config.KX changed: $(wc -c <"$E2E_WORK/config.KX") bytes: $(tail -c 80 "$E2E_WORK/config.KX" | od -c)"
    [ "$(ls -A "$E2E_WORK")" = "$before" ] || e2e_fail "files left behind: $(ls -A "$E2E_WORK")"
    empty
    chmod 700 "$E2E_TMP"
    ;;
esac
unmount
echo "PASS"
