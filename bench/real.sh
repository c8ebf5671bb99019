#!/usr/bin/env bash
# The real program over a real pty, against the chip-side model
# bench/chipmodel.c (every byte paced at the baud rate), each figure beside
# a peer run at the same time under the same model: bench/minclient.c for
# the burn, picocom and tio for the terminal (bench/README.md).
#   bash bench/real.sh BUILD_DIR SOURCE_DIR RESULTS_DIR
# Every part runs REAL_RUNS times (3), each run's files in RESULTS_DIR/runK.
# Leaves "name value" files there, one a run:
#   burn_eepgm.txt, burn_min.txt                the full main EEPROM burn
#   calls_eepgm.txt, calls_min.txt              system calls, a 1 KB burn
#   term_CASE_CLIENT.txt                        the terminal, CASE one of
#                                               p115200, p921600, flood
#                                               (honours XOFF), deaf (does not),
#                                               calls115200 (3 s at 115200 with
#                                               the system calls counted)
# A run that could not be made leaves "failed REASON" in its file.
set -u
export LC_ALL=C.UTF-8
build=$(cd "$1" && pwd) || exit 2
src=$(cd "$2" && pwd) || exit 2
res=$(mkdir -p "$3" && cd "$3" && pwd) || exit 2
tmp=$(mktemp -d -t eepgm-real.XXXXXX) || exit 2
. "$src/bench/lib.sh"
trap bench_cleanup EXIT
top=$res
cc -O2 -o "$tmp/chipmodel" "$src/bench/chipmodel.c" || exit 1
cc -O2 -o "$tmp/minclient" "$src/bench/minclient.c" || exit 1
model="$tmp/chipmodel"
# perf counts system calls without stopping the program; strace -c, which
# stops it at each one, is the fallback for the system calls alone.
have_perf=0
[ -z "${REAL_NO_PERF:-}" ] && perf stat -e raw_syscalls:sys_enter -x, -o /dev/null -- true >/dev/null 2>&1 && have_perf=1
have_strace=0
command -v strace >/dev/null && have_strace=1

# s19 FIRST LAST: the S-record file of those addresses.
. "$src/bench/s19.sh"

# count_start PID EVENT FILTER OUT [nowait]: counts EVENT in PID until
# count_stop; nowait: the caller waits for perf to attach.
count_start() {
  if [ $have_perf = 0 ]; then
    strace -c -f -o "$4" -p "$1" >/dev/null 2>&1 &
  elif [ -n "$3" ]; then
    perf stat -e "$2" --filter "$3" -x, -o "$4" -p "$1" >/dev/null 2>&1 &
  else
    perf stat -e "$2" -x, -o "$4" -p "$1" >/dev/null 2>&1 &
  fi
  counter=$!
  [ -n "${5:-}" ] || sleep 0.3 # attached
}
# count_stop FILE: sets $counted (run it in this shell, not in $(...)).
count_stop() {
  kill -INT "$counter" 2>/dev/null
  wait "$counter" 2>/dev/null
  if [ $have_perf = 1 ]; then
    counted=$(awk -F, '$3 ~ /sys_enter/ { print $1 }' "$1")
  else
    counted=$(awk '$NF == "total" { print $4 }' "$1")
  fi
}

# The terminal's peers that are installed.
picocom=$(command -v picocom)
tio=$(command -v tio)
clients=(eepgm)
[ -n "$picocom" ] && clients+=(picocom)
[ -n "$tio" ] && clients+=(tio)

# ---- the burn: eepgm's command-line burn and the minimal client at once ----
# burn NAME FIRST LAST COUNT: COUNT is "" or "calls" (the system calls are
# counted, in a run of its own, since counting costs time).
burn() {
  local tag=$1 first=$2 last=$3 count=$4
  local e="$res/${tag}_eepgm.txt" m="$res/${tag}_min.txt" bytes=$((16#$3 - 16#$2 + 1))
  rm -f "$e" "$m"
  s19 "$first" "$last" >"$tmp/$tag.s19"
  "$model" burn "$tmp/$tag-e.port" "$tmp/$tag-e.model" 9600 1.5 >/dev/null &
  pids+=($!)
  "$model" burn "$tmp/$tag-m.port" "$tmp/$tag-m.model" 9600 1.5 >/dev/null &
  pids+=($!)
  sleep 0.2
  c_start "$tag" "EEPGM_COM1=$tmp/$tag-e.port" "$build/eepgm" "$tmp/$tag.s19" ||
    { echo "failed eepgm did not start" >"$e"; return; }
  if ! c_wait "$tag" "Press the Reset switch" 10; then
    echo "failed no reset wait" >"$e"
    return
  fi
  local epid cpu0 cpu1 mpid
  epid=$(c_pid "$tag")
  cpu0=$(cpu_ns "$epid")
  "$tmp/minclient" "$tmp/$tag-m.port" "$tmp/$tag.s19" "$tmp/$tag-min.out" &
  mpid=$!
  if [ "$count" = calls ]; then
    count_start "$mpid" raw_syscalls:sys_enter "" "$tmp/$tag-m.perf"
    local mcounter=$counter
    count_start "$epid" raw_syscalls:sys_enter "" "$tmp/$tag-e.perf"
  fi
  local ok=1
  c_wait "$tag" "Programming complete" $((bytes / 200 + 30)) || ok=0
  cpu1=$(cpu_ns "$epid")
  local ecalls="" mcalls=""
  if [ "$count" = calls ]; then count_stop "$tmp/$tag-e.perf"; ecalls=$counted; fi
  wait "$mpid"
  if [ "$count" = calls ]; then counter=$mcounter; count_stop "$tmp/$tag-m.perf"; mcalls=$counted; fi
  c_keys "$tag" Space
  c_exited "$tag" 10
  wait_key "$tmp/$tag-e.model" "done" 5
  wait_key "$tmp/$tag-m.model" "done" 5
  {
    [ $ok = 1 ] || echo "failed no Programming complete"
    cat "$tmp/$tag-e.model"
    echo "bytes $bytes"
    echo "cpu_ns_per_byte $(((cpu1 - cpu0) / bytes))"
    [ -n "$ecalls" ] && echo "calls_per_byte $(awk -v c="$ecalls" -v n="$bytes" 'BEGIN { printf "%.1f", c / n }')"
  } >"$e"
  {
    cat "$tmp/$tag-m.model" "$tmp/$tag-min.out" 2>/dev/null
    [ -n "$mcalls" ] && echo "calls_per_byte $(awk -v c="$mcalls" -v n="$bytes" 'BEGIN { printf "%.1f", c / n }')"
  } >"$m"
  c_tmux "$tag" kill-server
}

# ---- the terminal: eepgm, picocom and tio at once, each on its model ----
# term_run CASE BAUD KIND AMOUNT [deaf] [calls]: KIND term (AMOUNT bytes
# paced at BAUD) or flood (AMOUNT seconds); calls: each client's system
# calls are counted over its stream (in a run of its own: counting costs).
term_run() {
  local case=$1 baud=$2 kind=$3 amount=$4 deaf=${5:-} count=${6:-}
  local c n
  for c in picocom tio; do
    [ -n "${!c}" ] || echo "failed $c is not installed" >"$res/term_${case}_$c.txt"
  done
  for c in "${clients[@]}"; do
    n="$case-$c"
    rm -f "$res/term_${case}_$c.txt" "$tmp/$n.model"
    local args=("$kind" "$tmp/$n.port" "$tmp/$n.model")
    [ "$kind" = term ] && args+=("$baud")
    args+=("$amount")
    [ -n "$deaf" ] && args+=("$deaf")
    "$model" "${args[@]}" >/dev/null &
    pids+=($!)
  done
  sleep 0.2
  # eepgm up to its parameters; then eepgm opens its port and picocom and
  # tio start, within a moment of each other.  Each model starts its stream
  # a second after its client's open, so the CPU read just after the opens
  # is each client's CPU before its stream.
  local ok=1 e=$case-eepgm
  c_start "$e" "EEPGM_COM1=$tmp/$e.port" "$build/eepgm"
  c_wait "$e" "EEPGM.EXE V" 10 && c_keys "$e" Space &&
    c_wait "$e" "Enter command, ? for help" 10 && c_keys "$e" 6 &&
    c_wait "$e" "Enter new parameters" 10 && c_type "$e" "\"$baud,N,8,1\"" || ok=0
  [ $ok = 1 ] && c_keys "$e" Enter
  [ -n "$picocom" ] && c_start "$case-picocom" picocom -b "$baud" -f x -q "$tmp/$case-picocom.port"
  [ -n "$tio" ] && c_start "$case-tio" tio -b "$baud" -f soft --mute "$tmp/$case-tio.port"
  sleep 0.3 # started
  local -A cpu0 counters
  for c in "${clients[@]}"; do cpu0[$c]=$(stat_cpu_ns "$(c_pid "$case-$c")"); done
  [ $ok = 1 ] && c_wait "$e" "F10 = exit" 10 || ok=0
  if [ -n "$count" ]; then
    for c in "${clients[@]}"; do
      count_start "$(c_pid "$case-$c")" raw_syscalls:sys_enter "" "$tmp/$case-$c.perf" nowait
      counters[$c]=$counter
    done
    sleep 0.3 # attached
  fi
  local writes="" t_f10="" cpu_f10=""
  if [ "$kind" = flood ] && [ $ok = 1 ] && [ $have_perf = 1 ]; then
    # The screen's writes (the program's standard output) over 3 seconds
    # of the flood once perf is attached (perf counts while its own
    # `sleep 3` runs), then F10.
    sleep 1
    perf stat -e syscalls:sys_enter_write --filter "fd == 1" -x, -o "$tmp/$e.perf" \
      -p "$(c_pid "$e")" -- sleep 3 >/dev/null 2>&1
    writes=$(awk -F, '$3 ~ /sys_enter_write/ { printf "%.1f", $1 / 3 }' "$tmp/$e.perf")
    t_f10=$("$model" now)
    cpu_f10=$(stat_cpu_ns "$(c_pid "$e")")
    c_keys "$e" F10
  fi
  for c in "${clients[@]}"; do
    n="$case-$c"
    wait_key "$tmp/$n.model" "done" 120
    local pid cpu1 sent elapsed calls=""
    pid=$(c_pid "$n")
    cpu1=$(stat_cpu_ns "$pid")
    if [ -n "$count" ]; then counter=${counters[$c]}; count_stop "$tmp/$n.perf"; calls=$counted; fi
    # The stream's last line on the screen: nothing was lost in the program.
    local last=""
    if [ "$kind" = term ]; then
      last=0
      c_wait "$n" "$(printf '%08d ' $((amount / 80 - 1)))" 3 && last=1
    fi
    [ -n "$cpu_f10" ] && [ $c = eepgm ] && cpu1=$cpu_f10
    {
      [ $c = eepgm ] && [ $ok = 0 ] && echo "failed the terminal did not open"
      cat "$tmp/$n.model"
      sent=$(val "$tmp/$n.model" sent)
      elapsed=$(val "$tmp/$n.model" elapsed_s)
      if [ -n "$sent" ] && [ "$sent" -gt 0 ]; then
        echo "cpu_ns_per_byte $(((cpu1 - cpu0[$c]) / sent))"
        awk -v c=$((cpu1 - cpu0[$c])) -v e="$elapsed" 'BEGIN { printf "cpu_percent %.1f\n", c / 1e7 / e }'
        [ -n "$calls" ] && awk -v c="$calls" -v n="$sent" 'BEGIN { printf "calls_per_byte %.2f\n", c / n }'
      fi
      [ -n "$last" ] && echo "last_line_shown $last"
    } >"$res/term_${case}_$c.txt"
  done
  # eepgm leaves with F10: how long it took, from the key to the port's close.
  if [ -z "$t_f10" ]; then
    t_f10=$("$model" now)
    c_keys "$e" F10
  fi
  if wait_key "$tmp/$e.model" hangup_s 60; then
    awk -v a="$t_f10" -v b="$(val "$tmp/$e.model" hangup_s)" 'BEGIN { printf "f10_ms %.0f\n", (b - a) * 1000 }' >>"$res/term_${case}_eepgm.txt"
  else
    echo "f10_ms never" >>"$res/term_${case}_eepgm.txt"
  fi
  [ -n "$writes" ] && echo "screen_writes_per_s $writes" >>"$res/term_${case}_eepgm.txt"
  for c in "${clients[@]}"; do c_tmux "$case-$c" kill-server 2>/dev/null; done
}

only=${REAL_ONLY:-burn calls term}
runs=${REAL_RUNS:-3}
for ((k = 1; k <= runs; k++)); do
  res=$top/run$k
  mkdir -p "$res"
  [[ " $only " == *" burn "* ]] && burn burn 0800 1EFF ""
  [[ " $only " == *" calls "* ]] && if [ $have_perf = 1 ] || [ $have_strace = 1 ]; then
    burn calls 0800 0BFF calls
  else
    echo "failed neither perf nor strace can count system calls here" >"$res/calls_eepgm.txt"
  fi
  if [[ " $only " == *" term "* ]]; then
    term_run p115200 115200 term $((115200 / 10 * 8))
    [ $have_perf = 1 ] || [ $have_strace = 1 ] &&
      term_run calls115200 115200 term $((115200 / 10 * 3)) "" calls
    term_run p921600 921600 term $((921600 / 10 * 8))
    term_run flood 921600 flood 8
    term_run deaf 921600 flood 8 deaf
  fi
done
exit 0
