# SIGINT, SIGTERM and SIGHUP in the reset wait, in the middle of a burn and
# in the terminal (the main menu is start_and_quit.sh's): each ends the
# program with status 128 + the signal, the terminal given back, config.KX
# as it was, and the built-in board's EEPROM file whole: 8 KB, holding the
# bytes burnt before the signal and nothing of the rest, with no temporary
# file left beside it.  Then SIGTERM to the standalone board in the middle
# of a burn: the board saves its EEPROM file whole and the program, its
# port gone, says the line was lost and goes back to the menu.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_data

printf 'subdir=\r\nlastused=KXTEST.s19\r\nbr=9600,E,7,1\r\n' >"$E2E_WORK/config.KX"
cp "$E2E_WORK/config.KX" "$E2E_TMP/config.before"

# 2 KB at $0800 in records of 16, the bytes counting up from 1.
e2e_counting_s19 2048 "$E2E_WORK/big.s19"
want_byte() { printf '%02x' $((($1 + 1) % 256)); }

eeprom=$E2E_TMP/eeprom.bin
erased() { head -c 8192 /dev/zero | tr '\0' '\377'; }

# How many bytes of the burn the screen shows as sent: the last row of the
# burn's dump gives its address and the bytes after it.
bytes_shown() {
  local at n
  read -r at n < <(e2e_screen | awk '/^[0-9A-F][0-9A-F][0-9A-F][0-9A-F]( |$)/ { at = $1; n = 0; for (i = 2; i <= NF; ++i) if ($i != "-") ++n }
    END { print at, n }')
  [ -n "$at" ] || e2e_fail "no row of the burn on the screen"
  echo $((0x$at - 0x0800 + n))
}

# eeprom_holds_burn AT_LEAST: the file is 8 KB, main EEPROM from $0800
# holds the burn's first K bytes (K >= AT_LEAST) and is erased after them,
# and every other cell is as the erased file had it.
eeprom_holds_burn() {
  [ "$(wc -c <"$eeprom")" = 8192 ] || e2e_fail "the EEPROM file is $(wc -c <"$eeprom") bytes"
  ls "$(dirname "$eeprom")" | grep -q 'eeprom\.bin\.' && e2e_fail "a temporary file is left: $(ls "$(dirname "$eeprom")")"
  local got k
  got=$(od -An -v -tx1 -j 2048 -N 2048 "$eeprom" | tr -s ' \n' '\n' | grep .)
  k=0
  while read -r b; do
    [ "$b" = "$(want_byte $k)" ] || break
    k=$((k + 1))
  done <<<"$got"
  [ $k -ge "$1" ] || e2e_fail "the EEPROM holds $k bytes of the burn; $1 were shown burnt"
  [ -z "$(tail -n +$((k + 1)) <<<"$got" | grep -v '^ff$')" ] ||
    e2e_fail "the EEPROM holds more than a part of the burn after byte $k"
  cmp -s <(head -c 2048 "$eeprom") <(erased | head -c 2048) &&
    cmp -s <(tail -c 4096 "$eeprom") <(erased | tail -c 4096) ||
    e2e_fail "the EEPROM file changed outside the burn"
  echo "  the EEPROM holds the first $k bytes (at least $1 shown)"
}

to_menu() {
  cp "$E2E_TMP/config.before" "$E2E_WORK/config.KX"
  e2e_start "$@"
  e2e_wait_at 2 31 "EEPGM.EXE V$E2E_VERSION"
  e2e_keys Space
  e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
}

# The burn from the menu: option 4, the file chosen, then the reset wait.
start_burn() {
  e2e_keys 4
  e2e_wait_at 10 5 "Enter new file name (Return for no change, ESC to quit):"
  e2e_type big.s19
  e2e_keys Enter
}

# signal_ends SIG STATUS PLACE: the signal to the program, then its end.
signal_ends() {
  kill -s "$1" "$(e2e_pid)"
  local status
  status=$(e2e_wait_exit)
  [ "$status" = "$2" ] || e2e_fail "SIG$1 in $3 ended the program with status $status, not $2"
  e2e_terminal_restored
  cmp -s "$E2E_WORK/config.KX" "$E2E_TMP/config.before" ||
    e2e_fail "SIG$1 in $3 changed config.KX: $(od -c "$E2E_WORK/config.KX")"
  [ -z "$(ls "$E2E_WORK" | grep -i 'config\.kx.')" ] || e2e_fail "SIG$1 in $3 left $(ls "$E2E_WORK")"
}

for sig in INT:130 TERM:143 HUP:129; do
  name=${sig%:*}
  status=${sig#*:}
  echo "SIG$name"

  # The reset wait of a chip that never answers.
  erased >"$eeprom"
  to_menu "EEPGM_BOARD=silent,eeprom=$eeprom"
  start_burn
  e2e_wait_at 12 5 "Press the Reset switch, or <ESC> to quit"
  e2e_wait_at 25 1 "Timeout: 15 seconds. Elapsed time:   1"
  signal_ends "$name" "$status" "the reset wait"
  cmp -s "$eeprom" <(erased) || e2e_fail "SIG$name in the reset wait changed the EEPROM file"

  # The burn, at the line's pace: 2 KB take some 8 s.
  erased >"$eeprom"
  to_menu "EEPGM_BOARD=eeprom=$eeprom"
  start_burn
  e2e_wait_text "0900 01 02 03 04" 20
  shown=$(bytes_shown)
  signal_ends "$name" "$status" "the burn"
  eeprom_holds_burn $((shown - 1))

  # The terminal, with the test program echoing.
  erased >"$eeprom"
  to_menu "EEPGM_BOARD=eeprom=$eeprom"
  e2e_board_check_then_terminal
  e2e_type "echo me"
  e2e_wait_at 1 1 "echo me"
  signal_ends "$name" "$status" "the terminal"
  cmp -s "$eeprom" <(erased) || e2e_fail "SIG$name in the terminal changed the EEPROM file"
done

# SIGTERM to the standalone board in the middle of a burn.
echo "SIGTERM to eepgm-board"
[ -x "$E2E_BUILD/eepgm-board" ] || e2e_fail "no board at $E2E_BUILD/eepgm-board"
erased >"$eeprom"
"$E2E_BUILD/eepgm-board" --link "$E2E_TMP/com1" "--eeprom=$eeprom" >"$E2E_TMP/board.out" 2>&1 &
board_pid=$!
trap 'kill "$board_pid" 2>/dev/null; wait "$board_pid" 2>/dev/null; e2e_cleanup' EXIT
has_link() { [ -L "$E2E_TMP/com1" ]; }
e2e_poll 30 "the board made no pty: $(cat "$E2E_TMP/board.out")" has_link
to_menu "EEPGM_COM1=$E2E_TMP/com1"
start_burn
e2e_wait_text "0900 01 02 03 04" 20
shown=$(bytes_shown)
kill -TERM "$board_pid"
board_ended() { ! kill -0 "$board_pid" 2>/dev/null; }
e2e_poll 30 "the board did not end on SIGTERM" board_ended
wait "$board_pid"
board_status=$?
[ "$board_status" = 0 ] || e2e_fail "the board ended with status $board_status"
# The board saves its file before its end closes the pty, so the program
# may find the echo late before it finds the port gone: either is right.
timed_out() { e2e_shows "Time out detected"; }
lost() { e2e_shows "The line to the chip was lost"; }
answered() { timed_out || lost; }
e2e_poll 10 "the program did not notice the board's end" answered
if timed_out; then
  echo "  the program saw the echo time out"
else
  echo "  the program saw the port go"
fi
e2e_wait_at 25 1 "Press any key to continue"
e2e_keys Space
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
kill -TERM "$(e2e_pid)"
status=$(e2e_wait_exit)
[ "$status" = 143 ] || e2e_fail "the program ended with status $status"
e2e_terminal_restored
cmp -s "$E2E_WORK/config.KX" "$E2E_TMP/config.before" || e2e_fail "config.KX changed"
eeprom_holds_burn $((shown - 1))
echo "PASS"
