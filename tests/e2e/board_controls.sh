# The built-in board's controls while eepgm runs in a real terminal: its
# control channel in the user's runtime folder answers `eepgm-board --ctl
# sim`, and in the terminal F11 moves its User/Bootstrap switch and F12
# presses its Reset; the channel answers while the DOS window runs too.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_data
[ -x "$E2E_BUILD/eepgm-board" ] || e2e_fail "no board at $E2E_BUILD/eepgm-board"
printf 'wp=edit\r\n' >"$E2E_WORK/config.KX"
run=$E2E_TMP/run
mkdir -m 700 "$run"
ctl() { XDG_RUNTIME_DIR=$run "$E2E_BUILD/eepgm-board" --ctl sim "$@"; }

e2e_start "XDG_RUNTIME_DIR=$run"
e2e_wait_at 2 31 "EEPGM.EXE V$E2E_VERSION"
e2e_keys Space
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
[ "$(stat -c %a "$run/eepgm-sim.ctl")" = 600 ] || e2e_fail "the socket is not the user's alone"
[ "$(ctl status)" = "switch=bootstrap erase=on chip=bootstrap" ] ||
  e2e_fail "status before the board check: $(ctl status 2>&1)"

# The board check leaves the test program running; the terminal at the
# chip's own format does not stop it.
e2e_keys 1
e2e_wait_text "Test program loaded and running"
[ "$(ctl status)" = "switch=bootstrap erase=on chip=running" ] ||
  e2e_fail "status after the board check: $(ctl status 2>&1)"
e2e_keys Space
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
e2e_open_terminal 9600,N,8,1
e2e_expect_at 25 63 "switch: Bootstrap"
e2e_type "Hello~"
e2e_wait_at 1 1 "Hello~"

# F11 moves the switch (shown on the status line), and the channel sees it.
e2e_keys F11
e2e_wait_at 25 63 "switch: User"
[ "$(ctl status)" = "switch=user erase=on chip=running" ] ||
  e2e_fail "status after F11: $(ctl status 2>&1)"
e2e_keys F11
e2e_wait_at 25 63 "switch: Bootstrap"
# F12: the Reset; the bootstrap ROM answers and the program has stopped.
e2e_keys F12
is_bootstrap() { [ "$(ctl status)" = "switch=bootstrap erase=on chip=bootstrap" ]; }
e2e_poll 10 "status after F12: $(ctl status 2>&1)" is_bootstrap
# The channel's own commands reach the board too.
ctl erase off >/dev/null || e2e_fail "erase off refused"
[ "$(ctl status)" = "switch=bootstrap erase=off chip=bootstrap" ] ||
  e2e_fail "status after erase off: $(ctl status 2>&1)"
ctl erase on >/dev/null

e2e_keys F10
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "

# While the DOS window has the terminal, the channel still answers: an
# editor's debugger attached to the board goes on reading it.
e2e_keys 7
e2e_wait_at 2 15 "UTILITIES AND DOS WINDOW MENU"
e2e_keys 1
e2e_wait_at 1 1 "Type exit to return to eepgm"
[ "$(ctl status)" = "switch=bootstrap erase=on chip=bootstrap" ] ||
  e2e_fail "status while the DOS window runs: $(ctl status 2>&1)"
e2e_type "exit"
e2e_keys Enter
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
e2e_quit
[ -e "$run/eepgm-sim.ctl" ] && e2e_fail "the socket was left behind"
ctl status >/dev/null 2>&1
[ $? = 4 ] || e2e_fail "--ctl sim with no eepgm running did not end with status 4"
echo "PASS"
