# The user's settings file: com1= is where COM1 goes when EEPGM_COM1 is
# not set (the board check runs on the board there), EEPGM_COM1 wins over
# it, and a line the program cannot take is named with its number on
# standard error, where it is still to be read once the screen is given
# back.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_data
trap 'kill "$board_pid" 2>/dev/null; wait "$board_pid" 2>/dev/null; e2e_cleanup' EXIT

# Settings in config.KX, so that the notice comes first.
printf 'br=9600,E,7,1\r\n' >"$E2E_WORK/config.KX"
link=$E2E_TMP/com1
e2e_board_on_link "$link"
conf=$E2E_TMP/home/.config/eepgm/eepgm.conf
mkdir -p "${conf%/*}"
printf '# the bench board\ncom1=%s\nreset=dtx\n' "$link" >"$conf"

e2e_start
e2e_wait_at 14 11 "COM1 goes to: $link"
e2e_past_notice
e2e_board_check_then_terminal
e2e_keys F10
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
e2e_quit
e2e_shows "eepgm: $conf:3: \"dtx\" is no reset" ||
  e2e_fail "the bad reset= line is not named after the run"

# EEPGM_COM1 set: the file's port is not used.
e2e_start EEPGM_COM1=sim
e2e_wait_at 14 11 "COM1 goes to: simulated board"
e2e_past_notice
e2e_quit

# XDG_CONFIG_HOME moves the file: the one under HOME is not read.
mkdir -p "$E2E_TMP/xdg/eepgm"
printf 'com1=/dev/serial/by-id/usb-none\n' >"$E2E_TMP/xdg/eepgm/eepgm.conf"
e2e_start "XDG_CONFIG_HOME=$E2E_TMP/xdg"
e2e_wait_at 14 11 "COM1 goes to: /dev/serial/by-id/usb-none"
e2e_past_notice
e2e_quit
echo "PASS"
