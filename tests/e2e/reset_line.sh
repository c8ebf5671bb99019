# reset= in the user's settings file on a port without modem lines (a pty,
# here a board with no control socket): the reset wait says the line cannot
# press Reset, and goes on for a hand's press, which the burn then answers.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_data
trap 'kill "$board_pid" 2>/dev/null; wait "$board_pid" 2>/dev/null; e2e_cleanup' EXIT

# Settings in config.KX, so that the notice comes first.
printf 'br=9600,E,7,1\r\n' >"$E2E_WORK/config.KX"
link=$E2E_TMP/com1
e2e_board_on_link "$link" --no-ctl --instant
conf=$E2E_TMP/home/.config/eepgm/eepgm.conf
mkdir -p "${conf%/*}"
printf 'com1=%s\nreset=dtr:20\n' "$link" >"$conf"
e2e_counting_s19 32 "$E2E_WORK/PROG.S19"

e2e_start
e2e_past_notice
e2e_keys 4
e2e_wait_at 10 5 "Enter new file name (Return for no change, ESC to quit):"
e2e_type PROG.S19
e2e_keys Enter
e2e_wait_at 19 5 "The port has no modem lines: press the board's Reset by hand" 20
e2e_expect_at 8 5 "Place the User/Bootstrap switch in the Bootstrap position"
# The hand's press.
kill -USR1 "$board_pid"
e2e_wait_text "          Programming complete" 20
e2e_keys Space
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
e2e_quit
echo "PASS"
