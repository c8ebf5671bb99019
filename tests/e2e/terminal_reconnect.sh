# reconnect=on in a real terminal: the standalone board behind its link
# killed in the middle of a terminal session, and started again on the same
# link.  The terminal says it waits for the link, takes the new board once
# it is there (its Reset, pressed with F12, sends the bootstrap ROM's first
# byte to the screen and the log, after what the old board's chip echoed),
# and ESC while it waits goes back to the main menu.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_data
[ -x "$E2E_BUILD/eepgm-board" ] || e2e_fail "no board at $E2E_BUILD/eepgm-board"
printf 'wp=edit\r\n' >"$E2E_WORK/config.KX"
mkdir -p "$E2E_TMP/xdg/eepgm"
printf 'reconnect=on\n' >"$E2E_TMP/xdg/eepgm/eepgm.conf"

com1=$E2E_TMP/com1
board_pid=
trap 'kill "$board_pid" 2>/dev/null; wait "$board_pid" 2>/dev/null; e2e_cleanup' EXIT
kill_board() {
  kill -9 "$board_pid"
  wait "$board_pid" 2>/dev/null
  board_pid=
}
waiting="adapter gone: waiting for $com1 (ESC to leave)"
status_line="F10 = exit       F5 = echo toggle       echo = off"

e2e_board_on_link "$com1"
log=$E2E_TMP/capture.bin
e2e_start "EEPGM_COM1=$com1" "EEPGM_LOG=$log" "XDG_CONFIG_HOME=$E2E_TMP/xdg"
e2e_past_notice
e2e_board_check_then_terminal
e2e_type "one"
e2e_wait_at 1 1 "one"

# Killed, the link left behind it pointing at a pty that is gone.
kill_board
e2e_wait_at 25 1 "$waiting"
e2e_board_on_link "$com1" --reset-byte=41
e2e_wait_at 25 10 "$status_line"
e2e_keys F12
e2e_wait_at 1 1 "oneA"
[ "$(cat "$log")" = oneA ] || e2e_fail "the log holds \"$(cat "$log")\", not oneA"

# ESC while it waits leaves for the main menu, which goes on as ever.
kill_board
e2e_wait_at 25 1 "$waiting"
e2e_keys Escape
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
e2e_quit
echo "PASS"
