# The exit statuses of the command-line burn, as a script sees them: 4 when
# the program could not start (no terminal, an unknown TERM, a bad
# EEPGM_BOARD word, and for eepgm-board a bad option), 1 for a file refused before anything is sent and for a
# board that could not keep what it programmed, 2 for a wrong checksum not
# accepted, 0 when it is accepted and the burn completes.  An unknown option
# is named, and a file whose name starts with "-" is burnt.  A refused or
# declined file sends nothing: the trace of COM1 stays empty.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
[ -x "$E2E_BUILD/eepgm-board" ] || e2e_fail "no board at $E2E_BUILD/eepgm-board"

good='S10708000123456720\r\n'
printf "S00600004844521B\r\n${good}S9030000FC\r\n" >"$E2E_WORK/prog.s19"
# As srec_cat -address-length=3 writes it.
printf 'S00600004844521B\r\nS20800080001020304E5\r\nS5030001FB\r\n' >"$E2E_WORK/wide.s19"
# The checksum of the second record is 1C; its fourth byte was 67.
printf "S00600004844521B\r\n${good}S1070804012345681C\r\nS9030000FC\r\n" >"$E2E_WORK/flip.s19"


# Could not start.
status=0
"$E2E_BUILD/eepgm" prog.s19 </dev/null >"$E2E_TMP/out" 2>&1 || status=$?
[ "$status" = 4 ] || e2e_fail "without a terminal the status is $status, not 4"
grep -q "must be a terminal" "$E2E_TMP/out" || e2e_fail "no terminal: $(cat "$E2E_TMP/out")"
status=0
"$E2E_BUILD/eepgm-board" --no-such-word >/dev/null 2>&1 || status=$?
[ "$status" = 4 ] || e2e_fail "eepgm-board with a bad option: the status is $status, not 4"
for var in TERM=no-such-terminal EEPGM_BOARD=no-such-word; do
  e2e_start "$var" -- prog.s19
  status=$(e2e_wait_exit)
  [ "$status" = 4 ] || e2e_fail "$var: the status is $status, not 4"
done

# An unknown option is named before the usage, with status 4.  A name that
# starts with "-" is the file to burn when such a file is there, and after
# "--" in any case.
for bad in --bogus -nothere.s19; do
  status=0
  "$E2E_BUILD/eepgm" "$bad" </dev/null >"$E2E_TMP/out" 2>"$E2E_TMP/err" || status=$?
  [ "$status" = 4 ] || e2e_fail "$bad: the status is $status, not 4"
  [ "$(head -n 1 "$E2E_TMP/err")" = "eepgm: unknown option $bad" ] ||
    e2e_fail "$bad is not named first: $(cat "$E2E_TMP/err")"
  [ ! -s "$E2E_TMP/out" ] && grep -q '^usage: eepgm' "$E2E_TMP/err" ||
    e2e_fail "$bad: no usage on stderr alone"
done
cp "$E2E_WORK/prog.s19" "$E2E_WORK/-dash.s19"
for args in "-dash.s19" "-- -dash.s19"; do
  # shellcheck disable=SC2086
  e2e_start -- $args
  e2e_wait_text "          Programming complete"
  status=$(e2e_answer_pauses)
  [ "$status" = 0 ] || e2e_fail "eepgm $args: the status is $status, not 0"
done

# Refused before anything is sent: the trace holds its heading only, the
# port was not even opened.
untouched() { ! grep -qv '^#' "$1"; }
trace=$E2E_TMP/trace.wide
e2e_start "EEPGM_TRACE=$trace" -- wide.s19
e2e_wait_text "          Line 2: an S2 record (24-bit address): the bootstrap takes only S1"
e2e_expect_at 4 1 "          Make S1 records, e.g. with srec_cat's -address-length=2"
status=$(e2e_answer_pauses)
[ "$status" = 1 ] || e2e_fail "a refused file: the status is $status, not 1"
untouched "$trace" || e2e_fail "a refused file opened the port: $(cat "$trace")"

# A wrong checksum, declined and then accepted.
trace=$E2E_TMP/trace.flip
e2e_start "EEPGM_TRACE=$trace" -- flip.s19
e2e_wait_text "          Line 3: the checksum is 1C, the record's bytes give 1B"
e2e_expect_at 4 1 "          Press Y to burn it all the same, any other key to give up"
e2e_keys n
status=$(e2e_answer_pauses)
[ "$status" = 2 ] || e2e_fail "a declined checksum: the status is $status, not 2"
untouched "$trace" || e2e_fail "a declined file opened the port: $(cat "$trace")"
e2e_start -- flip.s19
e2e_wait_text "Press Y to burn"
e2e_keys y
e2e_wait_text "          Programming complete"
e2e_expect_at 3 1 "0804 01 23 45 68"
status=$(e2e_answer_pauses)
[ "$status" = 0 ] || e2e_fail "an accepted checksum: the status is $status, not 0"

# The standalone board cannot keep its EEPROM under a plain file: it echoes
# the byte inverted and says why at its control socket, and the burn stops
# there with the board's reason, as on the built-in board.
printf x >"$E2E_TMP/plain"
"$E2E_BUILD/eepgm-board" --link "$E2E_TMP/com1" "--eeprom=$E2E_TMP/plain/eeprom.bin" \
  >"$E2E_TMP/board.out" 2>&1 &
board_pid=$!
trap 'kill "$board_pid" 2>/dev/null; wait "$board_pid" 2>/dev/null; e2e_cleanup' EXIT
has_link() { [ -L "$E2E_TMP/com1" ]; }
e2e_poll 30 "the board made no pty: $(cat "$E2E_TMP/board.out")" has_link
e2e_start "EEPGM_COM1=$E2E_TMP/com1" -- prog.s19
e2e_wait_text "          The simulated board could not keep the byte:"
e2e_expect_at 5 1 "          cannot make $E2E_TMP/plain/eeprom.bin: Not a directory"
status=$(e2e_answer_pauses)
[ "$status" = 1 ] || e2e_fail "a board that kept nothing: the status is $status, not 1"
echo PASS
