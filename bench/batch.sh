#!/usr/bin/env bash
# eepgm-batch on N boards at once, each a chip-side model on a pty of its
# own (bench/chipmodel.c: every byte paced at 9600 baud), for N = 1, 4 and
# 16: the wall time of N boards against one, and the program's CPU per data
# byte (bench/README.md); then BATCH_MANY boards (600) of a 2-byte burn
# under the descriptor limits the kernel gives a process by default (soft
# 1024, hard 4096): how many finish.
#   bash bench/batch.sh BUILD_DIR SOURCE_DIR [RESULTS_DIR]
# Environment: BATCH_LAST (hex, 0BFF) the last address of the burn, from
# $0800; BATCH_COUNTS (1 4 16); BATCH_RUNS (3) runs of each; BATCH_VERIFY=1
# burns with the read-back (twice the requests) rather than --no-verify;
# BATCH_MANY=0 leaves out the many boards.
# The CPU is the kernel's accounting of the child (bench/rusage.c: wait4, in
# microseconds), all its threads, from its start to its end.
# Prints a table and leaves batch_N_K.txt and many.txt ("name value" lines)
# in RESULTS_DIR.
set -u
export LC_ALL=C.UTF-8
. "$(dirname "${BASH_SOURCE[0]}")/batch_lib.sh"
batch_bench_init batch "$@"
. "$src/bench/lib.sh"

last=${BATCH_LAST:-0BFF}
counts=${BATCH_COUNTS:-1 4 16}
runs=${BATCH_RUNS:-3}
many=${BATCH_MANY:-600}
verify=--no-verify
[ "${BATCH_VERIFY:-0}" = 1 ] && verify=
cc -O2 -o "$tmp/chipmodel" "$src/bench/chipmodel.c" || exit 1
cc -O2 -o "$tmp/minclient" "$src/bench/minclient.c" || exit 1
cc -O2 -o "$tmp/rusage" "$src/bench/rusage.c" || exit 1
[ -x "$build/eepgm-batch" ] || { echo "no $build/eepgm-batch" >&2; exit 1; }

# The main EEPROM from $0800 to $LAST, 16 bytes a record.
. "$src/bench/s19.sh"
s19 0800 "$last" 16 >"$tmp/prog.s19"
bytes=$((16#$last - 16#0800 + 1))

one_run() {
  local n=$1 k=$2 i ports=() outs=()
  for ((i = 0; i < n; i++)); do
    rm -f "$tmp/out$i"
    "$tmp/chipmodel" burn "$tmp/link$i" "$tmp/out$i" 9600 1.5 >"$tmp/model$i.path" &
    pids+=($!)
    ports+=(--port "$tmp/link$i")
    outs+=("$tmp/out$i")
  done
  # The minimal client beside it, at the same time, under a model of its own.
  rm -f "$tmp/mout" "$tmp/min.out"
  "$tmp/chipmodel" burn "$tmp/mlink" "$tmp/mout" 9600 1.5 >"$tmp/mmodel.path" &
  pids+=($!)
  for ((i = 0; i < n; i++)); do
    for _ in $(seq 500); do [ -L "$tmp/link$i" ] && [ -s "$tmp/model$i.path" ] && break; sleep 0.01; done
  done
  for _ in $(seq 500); do [ -L "$tmp/mlink" ] && [ -s "$tmp/mmodel.path" ] && break; sleep 0.01; done
  "$tmp/minclient" "$tmp/mlink" "$tmp/prog.s19" "$tmp/min.out" &
  local mpid=$!
  "$tmp/rusage" "$tmp/time" "$build/eepgm-batch" burn "$tmp/prog.s19" \
    "${ports[@]}" $verify >"$tmp/batch.out" 2>"$tmp/batch.err"
  local status
  status=$(value status "$tmp/time")
  wait "$mpid"
  for _ in $(seq 1000); do grep -q '^done 1' "$tmp/mout" 2>/dev/null && break; sleep 0.01; done
  for ((i = 0; i < n; i++)); do
    for _ in $(seq 1000); do grep -q '^done 1' "$tmp/out$i" 2>/dev/null && break; sleep 0.01; done
  done
  local wall_max=0 ratio_max=0 w r
  for o in "${outs[@]}"; do
    w=$(value wall_s "$o"); r=$(value ratio "$o")
    wall_max=$(awk -v a="$wall_max" -v b="$w" 'BEGIN { print (b > a ? b : a) }')
    ratio_max=$(awk -v a="$ratio_max" -v b="$r" 'BEGIN { print (b > a ? b : a) }')
  done
  local elapsed cpu
  elapsed=$(value wall_s "$tmp/time")
  cpu=$(value cpu_s "$tmp/time")
  local ok
  ok=$(grep -c ': ok, ' "$tmp/batch.out")
  {
    echo "boards $n"
    echo "status $status"
    echo "boards_ok $ok"
    echo "data_bytes $bytes"
    echo "model_wall_max_s $wall_max"
    echo "model_ratio_max $ratio_max"
    echo "process_wall_s $elapsed"
    echo "cpu_s $cpu"
    echo "cpu_ns_per_byte $(awk -v c="$cpu" -v n="$n" -v b="$bytes" \
      'BEGIN { printf "%.0f", c * 1e9 / (n * b) }')"
    echo "min_model_wall_s $(value wall_s "$tmp/mout")"
    echo "min_model_ratio $(value ratio "$tmp/mout")"
    echo "min_cpu_ns_per_byte $(value cpu_ns_per_byte "$tmp/min.out")"
  } >"$res/batch_${n}_$k.txt"
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  pids=()
}

# many_boards N: a 2-byte burn on N boards at once under the default
# descriptor limits; how many boards finished, and how the others failed.
many_boards() {
  local n=$1 i ports=()
  s19 0800 0801 16 >"$tmp/two.s19"
  for ((i = 0; i < n; i++)); do
    "$tmp/chipmodel" burn "$tmp/many$i" "$tmp/many$i.out" 9600 1.5 >/dev/null &
    pids+=($!)
    ports+=(--port "$tmp/many$i")
  done
  for ((i = 0; i < n; i++)); do
    for _ in $(seq 1000); do [ -L "$tmp/many$i" ] && break; sleep 0.01; done
  done
  "$tmp/rusage" "$tmp/many.time" -n 1024:4096 "$build/eepgm-batch" burn "$tmp/two.s19" \
    "${ports[@]}" --no-verify >"$tmp/many.out" 2>"$tmp/many.err"
  {
    echo "boards $n"
    echo "limits 1024:4096"
    echo "status $(value status "$tmp/many.time")"
    echo "boards_ok $(grep -c ': ok, ' "$tmp/many.out")"
    echo "boards_failed_at_once $(grep -c ': cannot open the port' "$tmp/many.out")"
    echo "boards_failed_later $(grep ': failed' "$tmp/many.out" | grep -vc ': cannot open the port')"
    echo "wall_s $(value wall_s "$tmp/many.time")"
  } >"$res/many.txt"
  grep ': failed' "$tmp/many.out" | head -3 | sed 's/^/first_failure /' >>"$res/many.txt"
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  pids=()
}

# BATCH_REPORT_ONLY=1 prints the table of the runs already in RESULTS_DIR.
if [ -z "${BATCH_REPORT_ONLY:-}" ]; then
  for ((k = 1; k <= runs; k++)); do
    for n in $counts; do one_run "$n" "$k"; done
  done
  [ "$many" -gt 0 ] && many_boards "$many"
fi

# The median of the runs of a figure, with its least and greatest:
# med N KEY.
med() {
  local f vals=()
  for ((k = 1; k <= runs; k++)); do vals+=("$(value "$2" "$res/batch_$1_$k.txt")"); done
  stats "${vals[@]}"
}
# Each run's wall time of N boards over that of the first count's run
# beside it (the same run K).
wall_ratio() {
  local first vals=()
  first=$(echo $counts | awk '{ print $1 }')
  for ((k = 1; k <= runs; k++)); do
    vals+=("$(awk -v a="$(value model_wall_max_s "$res/batch_$1_$k.txt")" \
      -v b="$(value model_wall_max_s "$res/batch_${first}_$k.txt")" 'BEGIN { printf "%.4f", a / b }')")
  done
  stats "${vals[@]}"
}
fmt() { echo "$1" | awk -v u="$2" '{ printf "%s%s (%s-%s)", $1, u, $2, $3 }'; }
ok_runs() {
  local good=0
  for ((k = 1; k <= runs; k++)); do
    [ "$(value boards_ok "$res/batch_$1_$k.txt")" = "$1" ] && good=$((good + 1))
  done
  echo "$good/$runs"
}
echo "burn of $bytes bytes at 9600 ${verify:-with the read-back}; the minimal client beside each run;"
echo "medians of $runs runs (least-greatest)"
row() { printf '| %-6s | %-11s | %-26s | %-24s | %-24s | %-24s | %-28s | %-28s |\n' "$@"; }
row boards "runs all ok" "wall" "wall / wall 1 (paired)" "line ratio" "line ratio, min client" \
  "CPU / data byte" "CPU / data byte, min client"
row --- --- --- --- --- --- --- ---
for n in $counts; do
  row "$n" "$(ok_runs "$n")" \
    "$(fmt "$(med "$n" model_wall_max_s)" " s")" "$(fmt "$(wall_ratio "$n")" "")" \
    "$(fmt "$(med "$n" model_ratio_max)" "")" "$(fmt "$(med "$n" min_model_ratio)" "")" \
    "$(fmt "$(med "$n" cpu_ns_per_byte)" " ns")" "$(fmt "$(med "$n" min_cpu_ns_per_byte)" " ns")"
done
if [ -f "$res/many.txt" ]; then
  echo
  echo "$(value boards "$res/many.txt") boards of a 2-byte burn under the descriptor limits 1024:4096:" \
    "$(value boards_ok "$res/many.txt") ok, $(value boards_failed_at_once "$res/many.txt") failed" \
    "at once, $(value boards_failed_later "$res/many.txt") failed after their reset wait"
fi
