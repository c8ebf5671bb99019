# COM1 taken away in the middle of a burn, a RAM load, a dump and a
# terminal session, over a real pty to the standalone board: once with the
# board killed (SIGKILL) while EEPGM_COM1 names its pty, once with
# EEPGM_COM1 a link that is removed before the board is killed, as a device
# node goes when an adapter is pulled out.  Each time the program says at
# once, without spinning (its CPU time from /proc), that the line was lost,
# with the device, its reason, how far the command got and the module, and
# waits idle for a key; then the command-line burn ends with status 1 and
# gives the terminal back, and a command from the menu goes back to the
# menu, where F10 writes the run's settings to config.KX.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_data
[ -x "$E2E_BUILD/eepgm-board" ] || e2e_fail "no board at $E2E_BUILD/eepgm-board"
printf 'wp=edit\r\n' >"$E2E_WORK/config.KX"

# S1 records of COUNT bytes from ADDRESS (hex), 16 to a record, the bytes
# counting up from 1.
s19() {
  awk -v start=$((0x$1)) -v count="$2" 'BEGIN {
    for (at = 0; at < count; at += 16) {
      n = count - at < 16 ? count - at : 16
      a = start + at
      sum = n + 3 + int(a / 256) + a % 256
      line = sprintf("S1%02X%04X", n + 3, a)
      for (i = 0; i < n; ++i) { b = (at + i + 1) % 256; sum += b; line = line sprintf("%02X", b) }
      printf "%s%02X\r\n", line, 255 - sum % 256
    }
    printf "S9030000FC\r\n"
  }'
}
s19 0800 1024 >"$E2E_WORK/big.s19"
s19 007D 97 >"$E2E_WORK/ram.s19"

com1=$E2E_TMP/com1
board_pid=
stop_board() {
  if [ -n "$board_pid" ]; then
    kill -9 "$board_pid" 2>/dev/null
    wait "$board_pid" 2>/dev/null
    board_pid=
  fi
}
trap 'stop_board; e2e_cleanup' EXIT

# start_board ARG...: a board on a new pty, linked at $com1; sets $pty.
start_board() {
  stop_board
  rm -f "$E2E_TMP/board.out"
  "$E2E_BUILD/eepgm-board" --link "$com1" "--eeprom=$E2E_TMP/eeprom.bin" "$@" \
    >"$E2E_TMP/board.out" 2>&1 &
  board_pid=$!
  pty=
  local tries
  for tries in $(seq 100); do
    pty=$(grep -o '^/dev/[^[:space:]]*' "$E2E_TMP/board.out" 2>/dev/null)
    [ -n "$pty" ] && [ -L "$com1" ] && return
    kill -0 "$board_pid" 2>/dev/null || e2e_fail "the board ended: $(cat "$E2E_TMP/board.out")"
    sleep 0.05
  done
  e2e_fail "the board made no pty after $tries tries: $(cat "$E2E_TMP/board.out")"
}

to_menu() {
  e2e_start "EEPGM_COM1=$1"
  e2e_wait_at 2 31 "EEPGM.EXE V$E2E_VERSION"
  e2e_keys Space
  e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
}

# press_reset TEXT: when the program has the pty itself, it finds no
# control socket to press the board's Reset through, as with a real
# adapter: the test presses it (SIGUSR1) once the reset wait shows TEXT.
# Through the link the program presses it itself.
press_reset() {
  [ "$device" = "$pty" ] || return 0
  e2e_wait_text "$1"
  kill -USR1 "$board_pid"
}

cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | awk '{ print $12 + $13 }'; }

# cpu_ms PID: the CPU time PID has used so far, in milliseconds.
cpu_ms() { echo $(($(cpu_ticks "$1") * 1000 / $(getconf CLK_TCK))); }

# take_port HOW DEVICE MODULE [DONE]: takes the port away (HOW is "kill":
# the board killed; "vanish": the link removed, then the board killed) and
# checks the report, whose line of how far the command got matches the
# extended regular expression DONE (none without it).  DEVICE is the name
# the program has for the port.  Leaves the program at the report's prompt.
take_port() {
  local how=$1 device=$2 module=$3 done=${4:-} pid cpu0 cpu1 start_ns elapsed_ms
  pid=$(e2e_pid)
  [ -n "$(cpu_ticks "$pid")" ] || e2e_fail "the program ended before the port was taken"
  cpu0=$(cpu_ms "$pid")
  start_ns=$(date +%s%N)
  [ "$how" = vanish ] && rm "$com1"
  kill -9 "$board_pid"
  wait "$board_pid" 2>/dev/null
  board_pid=
  e2e_wait_at 25 1 "Press any key to continue"
  e2e_wait_text "The line to the chip was lost"
  elapsed_ms=$((($(date +%s%N) - start_ns) / 1000000))
  cpu1=$(cpu_ms "$pid")
  echo "$how in module \"$module\": reported after ${elapsed_ms} ms with $((cpu1 - cpu0)) ms of CPU"
  # A loop that spun would take all of it; one tick is the reading's grain.
  [ $(((cpu1 - cpu0) * 2)) -le $((elapsed_ms + 20)) ] ||
    e2e_fail "$how in $module: $((cpu1 - cpu0)) ms of CPU in ${elapsed_ms} ms"
  # The report, row after row.
  local report=() module_line="In module${module:+ $module}"
  mapfile -t report < <(e2e_screen | sed 's/ *$//' |
    awk '/The line to the chip was lost/ { take = 4 } take > 0 { print; --take }')
  [ "${report[0]:-}" = "          The line to the chip was lost (COM1 on $device):" ] &&
    [ "${report[1]:-}" = "          $device: the device hung up (removed?)" ] ||
    e2e_fail "$how in $module: the report's first rows are \"${report[0]:-}\", \"${report[1]:-}\""
  if [ -n "$done" ]; then
    [[ "${report[2]:-}" =~ ^\ {10}$done$ ]] && [ "${report[3]:-}" = "$module_line" ] ||
      e2e_fail "$how in $module: \"${report[2]:-}\", \"${report[3]:-}\", not $done, $module_line"
  else
    [ "${report[2]:-}" = "$module_line" ] ||
      e2e_fail "$how in $module: \"${report[2]:-}\", not \"$module_line\""
  fi
  # Waiting for the key costs nothing either.
  sleep 0.5
  [ $(($(cpu_ms "$pid") - cpu1)) -le 250 ] || e2e_fail "$how in $module: busy at the prompt"
}

# back_to_menu: the key after the report, the main menu, then F10 there:
# the run's settings, the terminal's line among them, are in config.KX.
back_to_menu() {
  e2e_keys Space
  e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
  e2e_quit
  grep -q "^br=$1"$'\r'"\$" "$E2E_WORK/config.KX" ||
    e2e_fail "config.KX lacks br=$1: $(cat -A "$E2E_WORK/config.KX")"
  printf 'wp=edit\r\n' >"$E2E_WORK/config.KX"
}

# echoed_kept: the burn's last echoed byte, as its report names it, is in
# the board's EEPROM file (each byte is there before its echo goes out).
echoed_kept() {
  local address value want
  address=$(e2e_screen | sed -n 's/^ *Last address the chip echoed: \([0-9A-F]\{4\}\).*/\1/p')
  [ -n "$address" ] || e2e_fail "no last echoed address"
  value=$(od -An -tu1 -j $((0x$address)) -N1 "$E2E_TMP/eeprom.bin" | tr -d ' ')
  want=$(((0x$address - 0x800 + 1) % 256))
  [ "$value" = "$want" ] || e2e_fail "\$$address holds ${value:-nothing} in the board's file, not $want"
}

for how in kill vanish; do
  # The burn, from the command line: 1 KB, every echo 20 ms late.
  start_board --late-echo=0.02
  device=$pty
  [ "$how" = vanish ] && device=$com1
  e2e_start "EEPGM_COM1=$device" -- big.s19
  press_reset "Press the Reset switch, or <ESC> to quit"
  e2e_wait_text "0810 11 12 13 14 15 16 17 18 - 19 1A 1B 1C 1D 1E 1F 20" 20
  take_port "$how" "$device" ProgramEEPROM "Last address the chip echoed: [0-9A-F]{4}"
  echoed_kept
  e2e_keys Space
  status=$(e2e_wait_exit)
  [ "$status" = 1 ] || e2e_fail "$how in the command-line burn: status $status, not 1"
  e2e_terminal_restored

  # The RAM load, from the menu: 97 bytes, every echo 80 ms late.
  start_board --late-echo=0.08
  device=$pty
  [ "$how" = vanish ] && device=$com1
  to_menu "$device"
  e2e_keys 5
  e2e_wait_at 10 5 "Enter new file name (Return for no change, ESC to quit):"
  e2e_type ram.s19
  e2e_keys Enter
  press_reset "Reset programming board, or ESC to quit"
  e2e_wait_text "01  02  03  04" 20
  take_port "$how" "$device" programRAM
  back_to_menu ""

  # The dump of page 8, the first module to run: its name is empty.
  start_board --late-echo=0.02
  device=$pty
  [ "$how" = vanish ] && device=$com1
  to_menu "$device"
  e2e_keys 2
  e2e_wait_text "Enter hex number (from \$0 to \$1F):?"
  e2e_type 8
  e2e_keys Enter
  press_reset "Reset programming board, or ESC to quit"
  # The burn's bytes were each in the board's EEPROM file before their
  # echo: the board killed in the middle of the burn kept them.
  e2e_wait_text "810  11 12 13 14 15 16 17 18 - 19 1A 1B 1C 1D 1E 1F 20" 20
  take_port "$how" "$device" "" "Last address the chip answered for: 08[0-9A-F]{2}"
  back_to_menu ""

  # The terminal, talking to the test program that the board check loads.
  start_board
  device=$pty
  [ "$how" = vanish ] && device=$com1
  to_menu "$device"
  e2e_board_check press_reset "Reset programming board, or ESC to quit"
  e2e_open_terminal
  e2e_type "still there?"
  e2e_wait_at 1 1 "still there?"
  take_port "$how" "$device" terminal
  back_to_menu "9600,E,7,1"
done
echo "PASS"
