# The command-line burn in a real terminal, over a real pty to the
# standalone board: the tail (typed in small letters, handed over in
# capitals) names prog.s19, the screen shows the dump and "Programming
# complete", the program ends with status 0 after its pauses, and the
# board's EEPROM file holds the bytes.  A PROG.S19 beside it with other
# bytes is not burnt: the name is opened as typed.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
[ -x "$E2E_BUILD/eepgm-board" ] || e2e_fail "no board at $E2E_BUILD/eepgm-board"

# 20 bytes at 0800: 00 11 22 ... in a record of 16 and one of 4.
{
  printf 'S00600004844521B\r\n'
  printf 'S11308000011223344556677889900AABBCCDDEEEB\r\n'
  printf 'S10708100123456710\r\n'
  printf 'S9030000FC\r\n'
} >"$E2E_WORK/prog.s19"
{
  printf 'S1070800FFFFFFFFF4\r\n'
  printf 'S9030000FC\r\n'
} >"$E2E_WORK/PROG.S19"

eeprom=$E2E_TMP/eeprom.bin
board_pid=
stop_board() {
  if [ -n "$board_pid" ]; then
    kill "$board_pid" 2>/dev/null
    wait "$board_pid" 2>/dev/null
    board_pid=
  fi
}
trap 'stop_board; e2e_cleanup' EXIT

# Reached through its link, so that the program finds the board's control
# socket beside it and presses its Reset when the burn asks for it.
com1=$E2E_TMP/com1
"$E2E_BUILD/eepgm-board" --link "$com1" --eeprom="$eeprom" >"$E2E_TMP/board.out" 2>&1 &
board_pid=$!
pty=
for _ in $(seq 100); do
  pty=$(grep -o '/dev/[^[:space:]]*' "$E2E_TMP/board.out" | head -n 1)
  [ -n "$pty" ] && [ -L "$com1" ] && break
  kill -0 "$board_pid" 2>/dev/null || e2e_fail "the board ended: $(cat "$E2E_TMP/board.out")"
  sleep 0.05
done
[ -n "$pty" ] || e2e_fail "the board named no pty: $(cat "$E2E_TMP/board.out")"

e2e_start "EEPGM_COM1=$com1" -- prog.s19
e2e_wait_text "          Programming complete"
e2e_expect_at 2 1 "0800 00 11 22 33 44 55 66 77 - 88 99 00 AA BB CC DD EE"
e2e_expect_at 4 1 "0810 01 23 45 67"

# The burn's own pause, then the command-line burn's closing one.
status=$(e2e_answer_pauses)
[ "$status" = 0 ] || e2e_fail "the command-line burn ended with status $status"
e2e_terminal_restored

# The board saves its EEPROM when the port closes; stopping it saves it too.
stop_board
[ -s "$eeprom" ] || e2e_fail "the board left no EEPROM file"
got=$(od -An -v -tx1 -j $((0x0800)) -N 20 "$eeprom" | tr -s ' \n' ' ')
want=" 00 11 22 33 44 55 66 77 88 99 00 aa bb cc dd ee 01 23 45 67 "
[ "$got" = "$want" ] || e2e_fail "EEPROM at 0800 holds$got, not$want"
echo "PASS"
