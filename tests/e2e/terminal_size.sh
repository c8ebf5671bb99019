# A terminal smaller than 80x25 shows a notice with the size needed and the
# size it has, while the program goes on; keys pressed behind the notice do
# nothing (4 and Enter burn nothing, Space, Enter and F10 do not quit); once
# it is large enough the screen comes back from the model, at the top left
# of a larger terminal.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_data
printf 'br=9600,E,7,1\r\n' >"$E2E_WORK/config.KX"

resize() { e2e_tmux resize-window -t "$E2E_SESSION" -x "$1" -y "$2"; }
# True once the program has read everything typed into its terminal.
tty=
read_all() {
  [ "$(python3 -c 'import fcntl, struct, sys, termios
with open(sys.argv[1], "rb", buffering=0) as t:
    print(struct.unpack("i", fcntl.ioctl(t, termios.FIONREAD, b"\0" * 4))[0])' "$tty")" = 0 ]
}

e2e_start
e2e_wait_at 2 31 "EEPGM.EXE V$E2E_VERSION"
e2e_keys Space
e2e_wait_at 2 14 "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER"

resize 70 25
e2e_wait_at 1 1 "eepgm needs a terminal of at least 80 columns and 25 rows."
e2e_expect_at 2 1 "This one has 70 columns and 25 rows."
resize 80 20
e2e_wait_at 2 1 "This one has 80 columns and 20 rows."
# Keys behind the notice act on nothing: no burn, no way out.
tty=$(e2e_tmux display -p -t "$E2E_SESSION" '#{pane_tty}')
printf 'S1130800000102030405060708090A0B0C0D0E0F64\r\n' >"$E2E_WORK/behind.s19"
e2e_keys 4
e2e_type behind
e2e_keys Enter Space Enter F10
e2e_poll 30 "the program did not read its keys" read_all
resize 40 12
e2e_wait_at 2 1 "This one has 40 columns and 12 rows."
e2e_keys Space Enter F10
e2e_poll 30 "the program did not read its keys" read_all
resize 100 30
e2e_wait_at 5 20 "1 - Check programming board"
e2e_expect_at 2 14 "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER"
e2e_has_status && e2e_fail "the program ended on keys pressed behind the notice"
# The board's file is made at its start; the cells the file would burn stay erased.
kept=$E2E_TMP/state/eepgm/eeprom.bin
[ -e "$kept" ] && [ "$(od -An -tx1 -j 2048 -N 16 "$kept" | tr -d ' ')" != ffffffffffffffffffffffffffffffff ] &&
  e2e_fail "the board was programmed behind the notice"
e2e_keys Enter
e2e_wait_at 25 1 "Enter F10 to quit, any other key to return to menu:"
[ -z "$(e2e_screen | cut -c81- | tr -d ' \n')" ] || e2e_fail "text right of column 80"
[ -z "$(e2e_screen | sed -n '26,$p' | tr -d ' \n')" ] || e2e_fail "text below row 25"
resize 80 25
e2e_wait_at 5 20 "1 - Check programming board"
e2e_keys F10
status=$(e2e_wait_exit)
[ "$status" = 0 ] || e2e_fail "the program ended with status $status"
echo PASS
