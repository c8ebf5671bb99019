#!/usr/bin/env bash
# The real programs while they wait, each over a pty of a standalone board
# (build/eepgm-board --link): the wake-ups a second (the growth of
# voluntary_ctxt_switches over all threads, /proc/PID/task/*/status) and the
# CPU as a share of a core (/proc/PID/task/*/schedstat, nanoseconds) of
#   menu        eepgm at the main menu
#   chooser     eepgm's file chooser (the EEPROM burn's), nothing typed
#   dump_pause  eepgm at the memory dump's "Press any key" between pages
#   terminal    eepgm's terminal, the test program running, nothing typed
#   reset_wait  eepgm's reset wait for a board that never answers (its
#               elapsed time counts once a second)
#   board       eepgm-board at its 2 MHz bus clock running the test
#               program's echo loop (polling the SCI), the line idle
# all at once, for IDLE_SECONDS (5; IDLE_BOARD_SECONDS, 10, for the board),
# IDLE_RUNS times (3).
#   bash bench/idle.sh BUILD_DIR SOURCE_DIR RESULTS_DIR
# Leaves idle_K.txt ("NAME_wakes_per_s", "NAME_cpu_percent" lines) in
# RESULTS_DIR, one a run; a run that could not be made says "failed REASON".
set -u
export LC_ALL=C.UTF-8
build=$(cd "$1" && pwd) || exit 2
src=$(cd "$2" && pwd) || exit 2
res=$(mkdir -p "$3" && cd "$3" && pwd) || exit 2
tmp=$(mktemp -d -t eepgm-idle.XXXXXX) || exit 2
. "$src/bench/lib.sh"
trap bench_cleanup EXIT
seconds=${IDLE_SECONDS:-5}
board_seconds=${IDLE_BOARD_SECONDS:-10}
runs=${IDLE_RUNS:-3}

# board NAME WORD...: a standalone board on a pty at $tmp/NAME.port.
board() {
  local n=$1; shift
  "$build/eepgm-board" --link "$tmp/$n.port" "--eeprom=$tmp/$n.bin" "$@" >"$tmp/$n.board" 2>&1 &
  pids+=($!)
  echo $! >"$tmp/$n.board-pid"
  local i
  for i in $(seq 500); do [ -e "$tmp/$n.port" ] && return 0; sleep 0.01; done
  return 1
}
# menu NAME: eepgm on its board, past the notice, at the main menu.
menu() {
  c_start "$1" "EEPGM_COM1=$tmp/$1.port" "$build/eepgm" &&
    c_wait "$1" "EEPGM.EXE V" 20 && c_keys "$1" Space &&
    c_wait "$1" "Enter command, ? for help" 20
}

one_run() {
  local k=$1 out=$res/idle_$k.txt failed=""
  rm -f "$tmp"/*.port
  board menu-$k && board chooser-$k && board dump-$k && board term-$k && board reset-$k --silent ||
    failed="a board made no pty"
  [ -z "$failed" ] && { menu menu-$k || failed="no main menu"; }
  [ -z "$failed" ] && { menu chooser-$k && c_keys chooser-$k 4 &&
    c_wait chooser-$k "Enter new file name" 10 || failed="no file chooser"; }
  [ -z "$failed" ] && { menu dump-$k && c_keys dump-$k 2 && c_wait dump-$k "Enter hex number" 10 &&
    c_type dump-$k 8 && c_keys dump-$k Enter &&
    c_wait dump-$k "Press any key to continue or ESC to quit" 30 || failed="no dump pause"; }
  [ -z "$failed" ] && { menu term-$k && c_keys term-$k 1 &&
    c_wait term-$k "Test program loaded and running" 30 && c_keys term-$k Space &&
    c_wait term-$k "Enter command, ? for help" 10 && c_keys term-$k 6 &&
    c_wait term-$k "Enter new parameters" 10 && c_keys term-$k Enter &&
    c_wait term-$k "F10 = exit" 10 || failed="no terminal"; }
  # The reset wait last: it gives up after some seconds.
  [ -z "$failed" ] && { menu reset-$k && c_keys reset-$k 2 && c_wait reset-$k "Enter hex number" 10 &&
    c_type reset-$k 8 && c_keys reset-$k Enter && c_wait reset-$k "Elapsed time:" 10 ||
    failed="no reset wait"; }
  if [ -n "$failed" ]; then
    echo "failed $failed" >"$out"
    return
  fi
  sleep 0.5 # settled
  local -A pid w0 c0
  pid[menu]=$(c_pid menu-$k); pid[chooser]=$(c_pid chooser-$k); pid[dump_pause]=$(c_pid dump-$k)
  pid[terminal]=$(c_pid term-$k); pid[reset_wait]=$(c_pid reset-$k)
  pid[board]=$(cat "$tmp/term-$k.board-pid")
  local t0 t1 t2 n
  t0=$(mono)
  for n in "${!pid[@]}"; do w0[$n]=$(wakes "${pid[$n]}"); c0[$n]=$(cpu_ns "${pid[$n]}"); done
  sleep "$seconds"
  t1=$(mono)
  {
    for n in menu chooser dump_pause terminal reset_wait; do
      awk -v w=$(($(wakes "${pid[$n]}") - w0[$n])) -v c=$(($(cpu_ns "${pid[$n]}") - c0[$n])) \
        -v a="$t0" -v b="$t1" -v n="$n" \
        'BEGIN { printf "%s_wakes_per_s %.2f\n%s_cpu_percent %.3f\n", n, w / (b - a), n, c / 1e7 / (b - a) }'
    done
    # The reset wait is still waiting (it did not give up in the window).
    c_wait reset-$k "Elapsed time:" 1 && echo "reset_wait_held 1" || echo "failed the reset wait ended"
    sleep "$(awk -v a="$board_seconds" -v b="$seconds" 'BEGIN { print (a > b) ? a - b : 0 }')"
    t2=$(mono)
    n=board
    awk -v w=$(($(wakes "${pid[$n]}") - w0[$n])) -v c=$(($(cpu_ns "${pid[$n]}") - c0[$n])) \
      -v a="$t0" -v b="$t2" -v n="$n" \
      'BEGIN { printf "%s_wakes_per_s %.2f\n%s_cpu_percent %.3f\n", n, w / (b - a), n, c / 1e7 / (b - a) }'
    # The test program was running all along: a key typed comes back.
    c_type term-$k "q"
    c_wait term-$k "q" 10 && echo "board_echo 1" || echo "failed the test program did not echo"
  } >"$out"
  local s
  for s in menu-$k chooser-$k dump-$k term-$k reset-$k; do c_tmux "$s" kill-server 2>/dev/null; done
  for s in "${pids[@]}"; do kill "$s" 2>/dev/null; done
  wait 2>/dev/null
  pids=()
}

for ((k = 1; k <= runs; k++)); do one_run "$k"; done
exit 0
