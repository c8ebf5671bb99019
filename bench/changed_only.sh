#!/usr/bin/env bash
# A re-burn of an image that differs from what the chip holds in a few
# bytes: eepgm-batch burn --changed-only against a full burn and verify of
# the same image, both at the same time on two boards of eepgm-board that
# hold the same old image (bytes paced at 9600 baud, 10 ms to program an
# EEPROM byte: --program-time).  The image is the main EEPROM, $0800-$1EFF
# (5888 bytes); the new one differs in CHANGED_BYTES (59) of them, spread
# over the area.  The figures, from each run's two sides: the wall time of
# the changed-only burn over that of the full one, and the EEPROM writes of
# each (the requests with data other than $FF, from --trace).
#   bash bench/changed_only.sh BUILD_DIR SOURCE_DIR [RESULTS_DIR]
# Environment: CHANGED_RUNS (3) runs; CHANGED_BYTES (59).
# Prints a table and leaves changed_K.txt ("name value" lines) in
# RESULTS_DIR.
set -u
export LC_ALL=C.UTF-8
. "$(dirname "${BASH_SOURCE[0]}")/batch_lib.sh"
batch_bench_init changed "$@"

runs=${CHANGED_RUNS:-3}
changed=${CHANGED_BYTES:-59}
for p in eepgm-batch eepgm-board; do
  [ -x "$build/$p" ] || { echo "no $build/$p" >&2; exit 1; }
done

. "$src/bench/s19.sh"
s19 0800 1EFF 16 >"$tmp/old.s19"
# (The awk of some systems has no strtonum: hex() reads the digits.)
hexfn='function hex(s,  v, i) { v = 0; for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789ABCDEF", substr(s, i, 1)) - 1; return v }'
# The new image: every (5888 / CHANGED)th byte of the old one changed.
awk -v N="$changed" "$hexfn"' BEGIN { step = int(5888 / N); left = N }
  /^S1/ {
    n = hex(substr($0, 3, 2)) - 3; a = hex(substr($0, 5, 4))
    sum = n + 3 + int(a / 256) + a % 256; rec = substr($0, 1, 8)
    for (i = 0; i < n; i++) {
      d = hex(substr($0, 9 + 2 * i, 2))
      # Never $FF, which the bootstrap ROM takes for a read.
      if (left > 0 && (a + i - 2048) % step == 0) { d = (d + 1) % 255; left-- }
      sum += d; rec = rec sprintf("%02X", d)
    }
    printf "%s%02X\n", rec, 255 - sum % 256; next
  }
  { print }' "$tmp/old.s19" >"$tmp/new.s19"
# The EEPROM file both boards start from: the old image, $FF elsewhere.
LC_ALL=C awk "$hexfn"' BEGIN { for (a = 0; a < 8192; a++) m[a] = 255 }
  /^S1/ {
    n = hex(substr($0, 3, 2)) - 3; a = hex(substr($0, 5, 4))
    for (i = 0; i < n; i++) m[a + i] = hex(substr($0, 9 + 2 * i, 2))
  }
  END { for (a = 0; a < 8192; a++) printf "%c", m[a] }' "$tmp/old.s19" >"$tmp/old.bin"
[ "$(stat -c %s "$tmp/old.bin")" = 8192 ] || { echo "the old image is not 8192 bytes" >&2; exit 1; }

# The EEPROM writes of a trace: requests whose data is not the read's $FF.
writes() { awk '/ > / && NF >= 3 && $NF != "FF" { n++ } END { print n + 0 }' "$1"; }

board() {
  local name=$1
  cp "$tmp/old.bin" "$tmp/$name.bin"
  # A trace is appended to: each run starts its own.
  rm -f "$tmp/$name" "$tmp/$name.trace"
  "$build/eepgm-board" --link "$tmp/$name" --eeprom="$tmp/$name.bin" --program-time \
    >"$tmp/$name.path" 2>"$tmp/$name.err" &
  pids+=($!)
  for _ in $(seq 500); do [ -s "$tmp/$name.path" ] && [ -S "$tmp/$name.ctl" ] && break; sleep 0.01; done
}

timed() {
  local name=$1
  shift
  local t0 t1
  t0=$(date +%s.%N)
  "$build/eepgm-batch" burn "$tmp/new.s19" --port "$tmp/$name" --trace "$tmp/$name.trace" "$@" \
    >"$tmp/$name.out" 2>"$tmp/$name.errb"
  echo "status $?" >"$tmp/$name.time"
  t1=$(date +%s.%N)
  echo "wall $(echo "$t1 - $t0" | bc -l)" >>"$tmp/$name.time"
}

for ((k = 1; k <= runs; k++)); do
  board full
  board changed
  timed full &
  full_pid=$!
  timed changed --changed-only &
  changed_pid=$!
  wait "$full_pid" "$changed_pid"
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait "${pids[@]}" 2>/dev/null
  pids=()
  f="$res/changed_$k.txt"
  {
    echo "full_status $(value status "$tmp/full.time")"
    echo "changed_status $(value status "$tmp/changed.time")"
    echo "full_wall $(value wall "$tmp/full.time")"
    echo "changed_wall $(value wall "$tmp/changed.time")"
    echo "ratio $(echo "$(value wall "$tmp/changed.time") / $(value wall "$tmp/full.time")" | bc -l)"
    echo "full_writes $(writes "$tmp/full.trace")"
    echo "changed_writes $(writes "$tmp/changed.trace")"
    echo "full_line $(cat "$tmp/full.out")"
    echo "changed_line $(cat "$tmp/changed.out")"
  } >"$f"
  if ! cmp -s "$tmp/full.bin" "$tmp/changed.bin"; then echo "the two boards' EEPROMs differ" >>"$f"; fi
done

median() { sort -g | awk -v F="$1" '{ v[NR] = $1 } END { printf F " (" F "-" F ")", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
col() { for ((k = 1; k <= runs; k++)); do value "$1" "$res/changed_$k.txt"; done | median "${2:-%.3f}"; }
echo "changed-only re-burn, 5888-byte image, $changed bytes changed, 9600 baud, 10 ms a byte ($runs runs: median (least-greatest))"
printf '| %-44s | %s |\n' "full burn and verify, wall seconds" "$(col full_wall)"
printf '| %-44s | %s |\n' "--changed-only, wall seconds" "$(col changed_wall)"
printf '| %-44s | %s |\n' "--changed-only / full (goal: at most 0.333)" "$(col ratio)"
printf '| %-44s | %s |\n' "EEPROM writes, full" "$(col full_writes %d)"
printf '| %-44s | %s |\n' "EEPROM writes, --changed-only" "$(col changed_writes %d)"
cat "$res/changed_1.txt" | grep -E "_line|differ"
