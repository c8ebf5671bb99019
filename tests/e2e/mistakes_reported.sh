# Mistakes the user can mend are reported, with the name and the system's
# reason, and the program goes on: a serial device that is not there, one
# that another program holds (and works once it is let go), one the user
# may not open (without root only), the built-in board's EEPROM file that
# another board holds (and works once that board ends), a help file
# that is read-only (it is only read), and a file named on the command line
# that is not there (the report names it).  The device the user may not
# open is a case of its own, skipped as root.
# e2e cases: any_user device_not_permitted

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
[ -x "$E2E_BUILD/eepgm-board" ] || e2e_fail "no board at $E2E_BUILD/eepgm-board"

board_pid= holder_pid= mounted=
finish() {
  [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null
  if [ -n "$board_pid" ]; then kill "$board_pid" 2>/dev/null; wait "$board_pid" 2>/dev/null; fi
  e2e_tmux kill-server >/dev/null 2>&1
  [ -n "$mounted" ] && umount "$E2E_TMP/help"
  chmod -R u+w "$E2E_TMP" 2>/dev/null
  e2e_cleanup
}
trap finish EXIT

e2e_copy_data
printf 'br=9600,E,7,1\r\n' >"$E2E_WORK/config.KX"

# report LINE1 LINE2: the report's two lines, then back to the menu.
report() {
  e2e_wait_at 25 1 "Press any key to continue"
  e2e_shows "          $1" || e2e_fail "no \"$1\" in the report"
  e2e_shows "$2" || e2e_fail "no \"$2\" in the report"
  e2e_keys Space
  e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
}

# start_board: the standalone board on a pty at $com1.
com1=$E2E_TMP/com1
start_board() {
  HOME=$E2E_TMP/home XDG_STATE_HOME=$E2E_TMP/state \
    "$E2E_BUILD/eepgm-board" --link "$com1" "--eeprom=$E2E_TMP/eeprom.bin" >"$E2E_TMP/board.out" 2>&1 &
  board_pid=$!
  has_link() { [ -e "$com1" ]; }
  e2e_poll 30 "the board made no pty: $(cat "$E2E_TMP/board.out")" has_link
}

if [ "$E2E_CASE" = device_not_permitted ]; then
  [ "$(id -u)" != 0 ] || e2e_skip "a device not permitted: the superuser opens every device"
  echo "a serial device the user may not open, then let open"
  start_board
  chmod 000 "$(readlink -f "$com1")"
  e2e_start "EEPGM_COM1=$com1"
  e2e_past_notice
  e2e_keys 1
  report "Cannot open COM1" "permission denied: the device is yours"
  chmod 600 "$(readlink -f "$com1")"
  e2e_keys 1
  e2e_wait_text "Test program loaded and running"
  e2e_keys Space
  e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
  e2e_quit
  echo "PASS"
  exit 0
fi

echo "a serial device that is not there"
e2e_start "EEPGM_COM1=$E2E_TMP/no-port"
e2e_past_notice
e2e_keys 1
report "Cannot open COM1" "no-port: No such file or directory"
e2e_quit

echo "a serial device that another program holds"
start_board
# The holder's output is not the test's, or ctest would wait for it to
# close; flock keeps the lock and its sleep ends on its own.
flock -o "$com1" sleep 60 </dev/null >/dev/null 2>&1 &
holder_pid=$!
held() { ! flock -n "$com1" true; }
e2e_poll 30 "the holder did not lock $com1" held
e2e_start "EEPGM_COM1=$com1"
e2e_past_notice
e2e_keys 1
report "Cannot open COM1" "in use by another program"
kill "$holder_pid"
wait "$holder_pid" 2>/dev/null
holder_pid=
e2e_keys 1
e2e_wait_text "Test program loaded and running"
e2e_keys Space
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
e2e_quit

echo "the built-in board's EEPROM file, which the board above holds"
e2e_start "EEPGM_COM1=sim:$E2E_TMP/eeprom.bin"
e2e_past_notice
e2e_keys 1
report "Cannot open COM1" "eeprom.bin: in use by another board"
kill "$board_pid"
wait "$board_pid" 2>/dev/null
board_pid=
e2e_keys 1
e2e_wait_text "Test program loaded and running"
e2e_keys Space
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
e2e_quit

echo "a help file that is read-only"
mkdir "$E2E_TMP/help"
cp "$E2E_SOURCE/data/eepgm.hlp" "$E2E_TMP/help/"
if [ "$(id -u)" = 0 ]; then
  # The superuser writes read-only files: a read-only mount it is.
  mount --bind "$E2E_TMP/help" "$E2E_TMP/help" && mounted=yes &&
    mount -o remount,bind,ro "$E2E_TMP/help" || e2e_fail "no read-only mount"
else
  chmod a-w "$E2E_TMP/help/eepgm.hlp" "$E2E_TMP/help"
fi
printf 'help directory=%s\\\r\n' "$(printf '%s' "$E2E_TMP/help" | tr / '\\')" >"$E2E_WORK/config.KX"
e2e_start
e2e_past_notice
e2e_keys ?
e2e_wait_at 4 1 " 1  THE MAIN MENU"
e2e_keys Escape
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
e2e_quit

echo "a file named on the command line that is not there"
e2e_start -- nothere.s19
e2e_wait_text "File not found: nothere.s19"
e2e_keys Space
status=$(e2e_wait_exit)
[ "$status" = 1 ] || e2e_fail "the missing file ended the burn with status $status"
echo "PASS"
