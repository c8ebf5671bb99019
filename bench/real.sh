#!/usr/bin/env bash
# The real program over a real pty, against the chip-side model
# bench/chipmodel.c (every byte paced at the baud rate), each figure beside
# a peer run at the same time under the same model: bench/minclient.c for
# the burn, picocom and tio for the terminal (bench/README.md).
#   bash bench/real.sh BUILD_DIR SOURCE_DIR RESULTS_DIR
# Leaves "name value" files in RESULTS_DIR, one a run:
#   burn_eepgm.txt, burn_min.txt                the full main EEPROM burn
#   calls_eepgm.txt, calls_min.txt              system calls, a 1 KB burn
#   term_CASE_CLIENT.txt                        the terminal, CASE one of
#                                               p115200, p921600, flood
#                                               (honours XOFF), deaf (does not)
# A run that could not be made leaves "failed REASON" in its file.
set -u
export LC_ALL=C.UTF-8
build=$(cd "$1" && pwd) || exit 2
src=$(cd "$2" && pwd) || exit 2
res=$(mkdir -p "$3" && cd "$3" && pwd) || exit 2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/eepgm-real.XXXXXX") || exit 2
pids=()
sockets=()
cleanup() {
  local s p
  for s in "${sockets[@]}"; do tmux -S "$s" kill-server >/dev/null 2>&1; done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

cc -O2 -o "$tmp/chipmodel" "$src/bench/chipmodel.c" || exit 1
cc -O2 -o "$tmp/minclient" "$src/bench/minclient.c" || exit 1
model="$tmp/chipmodel"
if infocmp tmux-256color >/dev/null 2>&1; then term=tmux-256color; else term=screen-256color; fi
# perf counts system calls without stopping the program; strace -c, which
# stops it at each one, is the fallback for the system calls alone.
have_perf=0
[ -z "${REAL_NO_PERF:-}" ] && perf stat -e raw_syscalls:sys_enter -x, -o /dev/null -- true >/dev/null 2>&1 && have_perf=1
have_strace=0
command -v strace >/dev/null && have_strace=1

# s19 FIRST LAST: the S-record file of those addresses.
. "$src/bench/s19.sh"

# ---- a program in an 80x25 tmux of its own: c_start NAME ARG... ----
# Each server's socket is in the scratch folder, so that none is left behind.
c_tmux() { local n=$1; shift; tmux -S "$tmp/tmux-$n" "$@"; }
c_start() {
  local n=$1; shift
  local dir="$tmp/$n"
  mkdir -p "$dir/work" "$dir/home" "$dir/state"
  cp -R "$src/data/." "$dir/work/"
  # A configuration, so that the first run's help does not come first.
  printf 'wp=ed\r\n' >"$dir/work/config.KX"
  {
    echo "echo \$\$ >$(printf %q "$dir/pid")"
    printf 'cd %q || exit 99\nexec env -i' "$dir/work"
    printf ' %q' "PATH=$PATH" "HOME=$dir/home" "XDG_STATE_HOME=$dir/state" "TERM=$term" \
      LANG=C.UTF-8 LC_ALL=C.UTF-8 SHELL=/bin/sh "$@"
    echo
  } >"$dir/run.sh"
  printf 'set -g status off\nset -g default-size 80x25\nset -g remain-on-exit on\n' >"$dir/tmux.conf"
  rm -f "$dir/pid"
  sockets+=("$tmp/tmux-$n")
  c_tmux "$n" -f "$dir/tmux.conf" new-session -d -s s -x 80 -y 25 "bash $(printf %q "$dir/run.sh")"
  local i
  for i in $(seq 100); do [ -s "$dir/pid" ] && return 0; sleep 0.05; done
  return 1
}
c_pid() { cat "$tmp/$1/pid"; }
c_keys() { local n=$1; shift; c_tmux "$n" send-keys -t s "$@"; }
c_type() { c_tmux "$1" send-keys -t s -l "$2"; }
# c_wait NAME TEXT SECONDS: until TEXT shows; false after SECONDS.
c_wait() {
  local i
  for i in $(seq $(($3 * 50))); do
    c_tmux "$1" capture-pane -p -t s 2>/dev/null | grep -qF -- "$2" && return 0
    sleep 0.02
  done
  return 1
}
# c_exited NAME SECONDS: until the program has ended.
c_exited() {
  local pid i
  pid=$(c_pid "$1")
  for i in $(seq $(($2 * 50))); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.02; done
  return 1
}

# CPU time of a process so far, all its threads, in nanoseconds.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%.0f\n", t }'; }
# A value from a results file.
val() { awk -v k="$2" '$1 == k { print $2; exit }' "$1" 2>/dev/null; }
# wait_key FILE KEY SECONDS: until FILE holds KEY.
wait_key() {
  local i
  for ((i = 0; i < $3 * 50; i++)); do [ -n "$(val "$1" "$2")" ] && return 0; sleep 0.02; done
  return 1
}
# count_start PID EVENT FILTER OUT: counts EVENT in PID until count_stop.
count_start() {
  if [ $have_perf = 0 ]; then
    strace -c -f -o "$4" -p "$1" >/dev/null 2>&1 &
  elif [ -n "$3" ]; then
    perf stat -e "$2" --filter "$3" -x, -o "$4" -p "$1" >/dev/null 2>&1 &
  else
    perf stat -e "$2" -x, -o "$4" -p "$1" >/dev/null 2>&1 &
  fi
  counter=$!
  sleep 0.3 # attached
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
# One terminal run: the model's arguments are built per client.
term_run() {
  local case=$1 baud=$2 kind=$3 amount=$4 deaf=${5:-}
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
  # The three open their ports within a moment of each other, and the
  # models start their streams a second after the open.
  local ok=1 e=$case-eepgm
  c_start "$e" "EEPGM_COM1=$tmp/$e.port" "$build/eepgm"
  c_wait "$e" "EEPGM.EXE V1.0" 10 && c_keys "$e" Space &&
    c_wait "$e" "Enter command, ? for help" 10 && c_keys "$e" 6 &&
    c_wait "$e" "Enter new parameters" 10 || ok=0
  [ -n "$picocom" ] && c_start "$case-picocom" picocom -b "$baud" -f x -q "$tmp/$case-picocom.port"
  [ -n "$tio" ] && c_start "$case-tio" tio -b "$baud" -f soft --mute "$tmp/$case-tio.port"
  [ $ok = 1 ] && c_type "$e" "\"$baud,N,8,1\"" && c_keys "$e" Enter && c_wait "$e" "F10 = exit" 10 || ok=0
  local -A cpu0
  for c in "${clients[@]}"; do cpu0[$c]=$(cpu_ns "$(c_pid "$case-$c")"); done
  local writes="" t_f10="" cpu_f10=""
  if [ "$kind" = flood ] && [ $ok = 1 ] && [ $have_perf = 1 ]; then
    # The screen's writes (the program's standard output) for 3 seconds
    # of the flood, then F10.
    count_start "$(c_pid "$e")" syscalls:sys_enter_write "fd == 1" "$tmp/$e.perf"
    local t_c0
    t_c0=$("$model" now)
    sleep 3
    count_stop "$tmp/$e.perf"
    writes=$counted
    t_f10=$("$model" now)
    cpu_f10=$(cpu_ns "$(c_pid "$e")")
    c_keys "$e" F10
    writes=$(awk -v w="$writes" -v a="$t_c0" -v b="$t_f10" 'BEGIN { printf "%.1f", w / (b - a) }')
  fi
  for c in "${clients[@]}"; do
    n="$case-$c"
    wait_key "$tmp/$n.model" "done" 120
    local pid cpu1 sent elapsed
    pid=$(c_pid "$n")
    cpu1=$(cpu_ns "$pid")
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
[[ " $only " == *" burn "* ]] && burn burn 0800 1EFF ""
[[ " $only " == *" calls "* ]] && if [ $have_perf = 1 ] || [ $have_strace = 1 ]; then
  burn calls 0800 0BFF calls
else
  echo "failed neither perf nor strace can count system calls here" >"$res/calls_eepgm.txt"
fi
if [[ " $only " == *" term "* ]]; then
  term_run p115200 115200 term $((115200 / 10 * 8))
  term_run p921600 921600 term $((921600 / 10 * 8))
  term_run flood 921600 flood 8
  term_run deaf 921600 flood 8 deaf
fi
exit 0
