# The board check and the terminal in a real terminal, over a real pty: the
# standalone board runs the test program that the board check loads, the
# terminal opens with the default parameters, and typed text comes back
# from the chip.  While the terminal sits idle its CPU time is read from
# /proc; a program that spun would use a whole core.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_data
[ -x "$E2E_BUILD/eepgm-board" ] || e2e_fail "no board at $E2E_BUILD/eepgm-board"

# One setting, so that the notice screen comes first and not the first-run
# help.
printf 'wp=edit\r\n' >"$E2E_WORK/config.KX"

# The board on a pty of its own, reached through a link in the scratch
# folder; its EEPROM is kept there too.  The program presses its Reset
# through the control socket beside the link when the board check asks for
# it, and at no other time.
com1=$E2E_TMP/com1
board_pid=
# The board saves its EEPROM as it ends: wait for that before the scratch
# folder goes.
trap 'kill "$board_pid" 2>/dev/null; wait "$board_pid" 2>/dev/null; e2e_cleanup' EXIT
e2e_board_on_link "$com1"

e2e_start "EEPGM_COM1=$com1"
e2e_past_notice

# Command 1: the test program is loaded into RAM and answers.
e2e_board_check

# Command 6 with the default parameters.
e2e_keys 6
e2e_wait_at 5 26 "Async TTY Program"
e2e_expect_at 7 23 "Parameters: 9600,E,7,1"
e2e_keys Enter
e2e_wait_at 25 10 "F10 = exit       F5 = echo toggle       echo = off"
e2e_expect_at 24 1 "-------------------------------------------------------------------------------"

# Local echo is off: what shows came back from the chip.
e2e_type "Hello, chip"
e2e_wait_at 1 1 "Hello, chip"
e2e_keys Enter
e2e_type "42 > 41"
e2e_wait_at 2 1 "42 > 41"

# Idle: nothing typed, nothing sent.  CPU time in clock ticks, user and
# system, from /proc/PID/stat (fields 14 and 15, after the command name).
pid=$(e2e_pid)
cpu_ticks() { sed 's/^.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }'; }
hz=$(getconf CLK_TCK)
before=$(cpu_ticks)
start_ns=$(date +%s%N)
sleep 3
after=$(cpu_ticks)
elapsed_ms=$((($(date +%s%N) - start_ns) / 1000000))
used_ms=$(((after - before) * 1000 / hz))
echo "idle terminal: ${used_ms} ms of CPU in ${elapsed_ms} ms"
# A spinning loop would take nearly all of it; the bound leaves room for a
# slow, shared machine.
[ $((used_ms * 4)) -lt "$elapsed_ms" ] ||
  e2e_fail "the idle terminal used ${used_ms} ms of CPU in ${elapsed_ms} ms"

# F5 switches the local echo on: the key shows, then the chip's echo of it.
e2e_keys F5
e2e_wait_at 25 57 "on "
e2e_type "x"
e2e_wait_at 2 1 "42 > 41xx"

# F10 back to the main menu.  The program in RAM goes on running across
# every later open of the terminal, whatever its format (the chip's own
# 9600,N,8,1 among them): each comes back with what was typed.
e2e_keys F10
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
for params in 9600,N,8,1 9600,E,7,1 9600,O,7,1 9600,N,8,2 9600,E,7,2; do
  e2e_open_terminal "$params"
  e2e_type "Hello~"
  e2e_wait_at 1 1 "Hello~"
  e2e_keys F10
  e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
done
# Then the default parameters again, for the file check at the end.
e2e_open_terminal 9600,E,7,1
e2e_keys F10
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
e2e_quit
grep -q $'^br=9600,E,7,1\r$' "$E2E_WORK/config.KX" ||
  e2e_fail "config.KX does not keep br: $(od -c "$E2E_WORK/config.KX")"
echo "PASS"
