# F11 and F12 in the terminal on the standalone board over its pty: where
# the board answers at the control socket beside its link, they move its
# User/Bootstrap switch (row 25 shows it from the start of the session) and
# press its Reset, and the demo burnt into its EEPROM runs; neither goes to
# the chip.  A board run without the socket is a port with no controls:
# there F11 and F12 are the chip's keys, NUL and their scan codes.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
com1=$E2E_TMP/com1
e2e_demo_on_link "$com1"
status_is() { [ "$("$E2E_BUILD/eepgm-board" --ctl "$com1" status)" = "$1" ]; }
menu_prompt="Enter command, ? for help, or Return to quit: "
# What the program wrote to the chip as one call: "> 00 85" is F11 sent.
sent() { grep -q "> $2\$" "$1"; }

trace=$E2E_TMP/trace
e2e_start "EEPGM_COM1=$com1" "EEPGM_TRACE=$trace"
e2e_past_notice
e2e_burn demo.s19

e2e_open_terminal 9600,N,8,1
e2e_expect_at 25 63 "switch: Bootstrap"
e2e_keys F11
e2e_wait_at 25 63 "switch: User"
status_is "switch=user erase=on chip=bootstrap" ||
  e2e_fail "status after F11: $("$E2E_BUILD/eepgm-board" --ctl "$com1" status 2>&1)"
e2e_keys F12
e2e_wait_at 1 1 "Hello from eepgm!"
e2e_keys F11
e2e_wait_at 25 63 "switch: Bootstrap"
e2e_keys F12
at_bootstrap() { status_is "switch=bootstrap erase=on chip=bootstrap"; }
e2e_poll 10 "the Reset at Bootstrap did not start the bootstrap ROM" at_bootstrap
e2e_keys F10
e2e_wait_at 20 16 "$menu_prompt"
e2e_quit
sent "$trace" "00 85" && e2e_fail "F11 went to the chip: $(cat "$trace")"
sent "$trace" "00 86" && e2e_fail "F12 went to the chip: $(cat "$trace")"
kill "$board_pid"
wait "$board_pid" 2>/dev/null

# The same keys where no board answers beside the link.
com2=$E2E_TMP/com2
e2e_board_on_link "$com2" --no-ctl
trace2=$E2E_TMP/trace2
e2e_start "EEPGM_COM1=$com2" "EEPGM_TRACE=$trace2"
e2e_past_notice
e2e_open_terminal 9600,N,8,1
[ "$(e2e_row 25 | cut -c 60-)" = "" ] || e2e_fail "a switch shown on a port with no controls"
e2e_keys F11 F12
both_sent() { sent "$trace2" "00 85" && sent "$trace2" "00 86"; }
e2e_poll 10 "F11 and F12 did not go to the chip: $(cat "$trace2")" both_sent
e2e_keys F10
e2e_wait_at 20 16 "$menu_prompt"
e2e_quit
echo "PASS"
