# Traces into FIFOs, in the built programs.  EEPGM_TRACE a FIFO whose
# reader goes away in the middle of a burn: row 25 says the trace was
# closed, the burn goes on to its end and F10 saves the settings (SIGPIPE
# does not end the program).  The same for eepgm-batch --trace, on standard
# error, once.  The debugger's `trace on FIFO`, sent to the built-in board
# of a running eepgm (--ctl sim) and to eepgm-board: refused at once, and
# the program or the board answers on.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_data
[ -x "$E2E_BUILD/eepgm-board" ] || e2e_fail "no board at $E2E_BUILD/eepgm-board"
[ -x "$E2E_BUILD/eepgm-batch" ] || e2e_fail "no eepgm-batch at $E2E_BUILD/eepgm-batch"
printf 'wp=edit\r\n' >"$E2E_WORK/config.KX"
run=$E2E_TMP/run
mkdir -m 700 "$run"

# S1 records of 512 bytes from $0800, 16 to a record, the bytes counting up
# from 1.
e2e_counting_s19 512 "$E2E_WORK/prog.s19"

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; e2e_cleanup' EXIT

# start_reader FIFO OUT: a reader of FIFO that copies it to OUT; sets $reader.
start_reader() {
  cat "$1" >"$2" &
  reader=$!
  pids+=("$reader")
}
grown() { [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -ge "$2" ]; }

# --- EEPGM_TRACE: the reader goes in the middle of a burn ---------------
fifo=$E2E_TMP/trace.fifo
mkfifo "$fifo"
start_reader "$fifo" "$E2E_TMP/trace.out"
e2e_start "EEPGM_TRACE=$fifo" "XDG_RUNTIME_DIR=$run"
e2e_past_notice
e2e_keys 4
e2e_wait_at 10 5 "Enter new file name (Return for no change, ESC to quit):"
e2e_type prog.s19
e2e_keys Enter
e2e_wait_text "0810 11 12 13" 20
kill "$reader"
wait "$reader" 2>/dev/null
e2e_wait_at 25 1 "Trace closed: its reader went away" 10
e2e_wait_text "          Programming complete" 30
e2e_wait_at 25 1 "Press any key to continue"
e2e_shows "09F0 F1 F2 F3" || e2e_fail "the burn's last record is not shown"
grep -q "^# COM1 trace, " "$E2E_TMP/trace.out" || e2e_fail "the reader had no trace"
e2e_keys Space
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "

# --- trace on FIFO through --ctl sim: the menu program answers on -------
ctl() { XDG_RUNTIME_DIR=$run timeout 10 "$E2E_BUILD/eepgm-board" --ctl "$@"; }
# Nobody reads this one; then one with a reader that reads nothing.
board_fifo=$E2E_TMP/board.fifo
mkfifo "$board_fifo"
out=$(ctl sim trace on "$board_fifo" 2>&1)
status=$?
[ "$status" != 124 ] || e2e_fail "trace on a FIFO held the program's board"
[ "$status" != 0 ] || e2e_fail "trace on a FIFO was taken: $out"
grep -qF "$board_fifo: is a FIFO" <<<"$out" || e2e_fail "trace on a FIFO: $out"
exec 7<>"$board_fifo"
out=$(ctl sim trace on "$board_fifo" 2>&1)
status=$?
exec 7<&-
[ "$status" != 124 ] || e2e_fail "trace on a FIFO with a reader held the program's board"
grep -qF "$board_fifo: is a FIFO" <<<"$out" || e2e_fail "trace on a FIFO with a reader: $out"
[ "$(ctl sim status)" = "switch=bootstrap erase=on chip=bootstrap" ] ||
  e2e_fail "the board does not answer after trace on a FIFO"
# The program answers its keys: the quit prompt and back, then F10 saves.
e2e_keys Enter
e2e_wait_at 25 1 "Enter F10 to quit"
e2e_keys Space
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
e2e_quit
grep -q $'^lastused=prog.s19\r$' "$E2E_WORK/config.KX" ||
  e2e_fail "config.KX lacks the run's file: $(cat -A "$E2E_WORK/config.KX")"

# --- eepgm-board's own control channel ------------------------------------
"$E2E_BUILD/eepgm-board" --link "$E2E_TMP/com1" "--eeprom=$E2E_TMP/eeprom.bin" \
  >"$E2E_TMP/board.out" 2>&1 &
pids+=($!)
has_link() { [ -L "$E2E_TMP/com1" ]; }
e2e_poll 30 "the board made no pty: $(cat "$E2E_TMP/board.out")" has_link
out=$(ctl "$E2E_TMP/com1" trace on "$board_fifo" 2>&1)
status=$?
[ "$status" != 124 ] || e2e_fail "trace on a FIFO held eepgm-board"
grep -qF "$board_fifo: is a FIFO" <<<"$out" || e2e_fail "eepgm-board's trace on a FIFO: $out"
ctl "$E2E_TMP/com1" status >/dev/null || e2e_fail "eepgm-board does not answer after it"

# --- eepgm-batch --trace: the reader goes in the middle of a burn ---------
start_reader "$fifo" "$E2E_TMP/batch-trace.out"
(cd "$E2E_WORK" && exec "$E2E_BUILD/eepgm-batch" burn prog.s19 --port "sim:$E2E_TMP/batch.bin" \
  --trace "$fifo" >"$E2E_TMP/batch.out" 2>"$E2E_TMP/batch.err") &
batch=$!
pids+=("$batch")
e2e_poll 20 "no trace reached the reader" grown "$E2E_TMP/batch-trace.out" 2000
kill "$reader"
wait "$batch"
status=$?
[ "$status" = 0 ] || e2e_fail "eepgm-batch ended with status $status: $(cat "$E2E_TMP/batch.err")"
said=$(grep -c "trace $fifo closed: its reader went away" "$E2E_TMP/batch.err")
[ "$said" = 1 ] || e2e_fail "eepgm-batch said it $said times: $(cat "$E2E_TMP/batch.err")"
echo "PASS"
