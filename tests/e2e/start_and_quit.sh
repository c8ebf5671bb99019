# The program in a real terminal: the notice screen and the main menu where
# they belong, Return and F10 end it with status 0 and the configuration
# written, and SIGTERM, SIGINT or SIGHUP at the main menu end it with the
# terminal given back and the configuration untouched.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_data

# A configuration with settings, so that the notice screen comes first.
printf 'subdir=C:\\KX\\\r\nbr=9600,E,7,1\r\nsomething else\r\n' >"$E2E_WORK/config.KX"
cp "$E2E_WORK/config.KX" "$E2E_TMP/config.before"

to_main_menu() {
  e2e_start
  e2e_wait_at 2 31 "EEPGM.EXE V$E2E_VERSION"
  e2e_expect_at 4 17 "THE PROGRAMMING TOOL FOR THE MC68HC805B6"
  e2e_keys Space
  e2e_wait_at 2 14 "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER"
  e2e_expect_at 5 20 "1 - Check programming board"
  e2e_expect_at 17 20 "7 - Utilities and DOS window"
  e2e_expect_at 20 16 "Enter command, ? for help, or Return to quit: "
  e2e_expect_at 25 30 'Current subdirectory = C:\KX\'
}

# Return, then F10: the one normal way out.
to_main_menu
e2e_keys Enter
e2e_wait_at 25 1 "Enter F10 to quit, any other key to return to menu:"
e2e_keys F10
status=$(e2e_wait_exit)
[ "$status" = 0 ] || e2e_fail "Return and F10 ended the program with status $status"
printf 'subdir=C:\\KX\\\r\nlastused=\r\nwp=\r\ndisplay=\r\nassembler=\r\nhelp directory=\r\nbr=9600,E,7,1\r\n' \
  >"$E2E_TMP/config.expected"
cmp -s "$E2E_WORK/config.KX" "$E2E_TMP/config.expected" ||
  e2e_fail "config.KX is not the seven settings: $(od -c "$E2E_WORK/config.KX")"
e2e_terminal_restored

# A signal at the main menu: an orderly end with 128 + the signal.
for sig in TERM:143 INT:130 HUP:129; do
  cp "$E2E_TMP/config.before" "$E2E_WORK/config.KX"
  to_main_menu
  kill -s "${sig%:*}" "$(e2e_pid)"
  status=$(e2e_wait_exit)
  [ "$status" = "${sig#*:}" ] || e2e_fail "SIG${sig%:*} ended the program with status $status"
  cmp -s "$E2E_WORK/config.KX" "$E2E_TMP/config.before" ||
    e2e_fail "SIG${sig%:*} changed config.KX: $(od -c "$E2E_WORK/config.KX")"
  e2e_terminal_restored
done
echo "PASS"
