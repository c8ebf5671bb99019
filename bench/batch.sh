#!/usr/bin/env bash
# eepgm-batch on N boards at once, each a chip-side model on a pty of its
# own (bench/chipmodel.c: every byte paced at 9600 baud), for N = 1, 4 and
# 16: the wall time of N boards against one, and the program's CPU per data
# byte (bench/README.md).
#   bash bench/batch.sh BUILD_DIR SOURCE_DIR [RESULTS_DIR]
# Environment: BATCH_LAST (hex, 1EFF) the last address of the burn, from
# $0800; BATCH_COUNTS (1 4 16); BATCH_VERIFY=1 burns with the read-back
# (twice the requests) rather than --no-verify.
# Prints a table and leaves batch_N.txt ("name value" lines) in RESULTS_DIR.
set -u
export LC_ALL=C.UTF-8
build=$(cd "$1" && pwd) || exit 2
src=$(cd "$2" && pwd) || exit 2
res=$(mkdir -p "${3:-$build/bench-batch}" && cd "${3:-$build/bench-batch}" && pwd) || exit 2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/eepgm-batch-bench.XXXXXX") || exit 2
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

last=${BATCH_LAST:-1EFF}
counts=${BATCH_COUNTS:-1 4 16}
verify=--no-verify
[ "${BATCH_VERIFY:-0}" = 1 ] && verify=
cc -O2 -o "$tmp/chipmodel" "$src/bench/chipmodel.c" || exit 1
cc -O2 -o "$tmp/minclient" "$src/bench/minclient.c" || exit 1
[ -x "$build/eepgm-batch" ] || { echo "no $build/eepgm-batch" >&2; exit 1; }

# The main EEPROM from $0800 to $LAST, 16 bytes a record.
. "$src/bench/s19.sh"
s19 0800 "$last" 16 >"$tmp/prog.s19"
bytes=$((16#$last - 16#0800 + 1))

value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

one_run() {
  local n=$1 i ports=() outs=()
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
  /usr/bin/time -f '%e %U %S' -o "$tmp/time" "$build/eepgm-batch" burn "$tmp/prog.s19" \
    "${ports[@]}" $verify >"$tmp/batch.out" 2>"$tmp/batch.err"
  local status=$?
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
  read -r elapsed user sys <"$tmp/time"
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
    echo "cpu_s $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')"
    echo "cpu_ns_per_byte $(awk -v u="$user" -v s="$sys" -v n="$n" -v b="$bytes" \
      'BEGIN { printf "%.0f", (u + s) * 1e9 / (n * b) }')"
    echo "min_model_wall_s $(value wall_s "$tmp/mout")"
    echo "min_model_ratio $(value ratio "$tmp/mout")"
    echo "min_cpu_ns_per_byte $(value cpu_ns_per_byte "$tmp/min.out")"
  } >"$res/batch_$n.txt"
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  pids=()
}

for n in $counts; do one_run "$n"; done

first=$(echo $counts | awk '{ print $1 }')
base=$(value model_wall_max_s "$res/batch_$first.txt")
echo "burn of $bytes bytes at 9600 ${verify:-with the read-back}; the minimal client beside each run"
printf '%-7s %-7s %-11s %-14s %-22s %-24s\n' boards ok "wall" "wall / wall 1" "line ratio (min client)" "CPU / data byte (min)"
for n in $counts; do
  f=$res/batch_$n.txt
  printf '%-7s %-7s %-11s %-14s %-22s %-24s\n' "$n" "$(value boards_ok "$f")/$n" \
    "$(value model_wall_max_s "$f") s" \
    "$(awk -v a="$(value model_wall_max_s "$f")" -v b="$base" 'BEGIN { printf "%.4f", a / b }')" \
    "$(value model_ratio_max "$f") ($(value min_model_ratio "$f"))" \
    "$(value cpu_ns_per_byte "$f") ns ($(value min_cpu_ns_per_byte "$f") ns)"
done
