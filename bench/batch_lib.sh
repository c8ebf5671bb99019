# What the benchmarks of eepgm-batch share (bench/batch.sh,
# bench/changed_only.sh): their folders from the command line, a scratch
# folder whose processes end with it, and the figures of a results file.

# batch_bench_init NAME BUILD_DIR SOURCE_DIR [RESULTS_DIR]: sets $build and
# $src; $res, RESULTS_DIR or BUILD_DIR/bench-NAME, made; $tmp, a scratch
# folder removed at exit, after every process in $pids is ended.  Exits 2
# when a folder is not there or cannot be made.
batch_bench_init() {
  local name=$1
  build=$(cd "$2" && pwd) || exit 2
  src=$(cd "$3" && pwd) || exit 2
  res=$(mkdir -p "${4:-$build/bench-$name}" && cd "${4:-$build/bench-$name}" && pwd) || exit 2
  tmp=$(mktemp -d -t "eepgm-$name-bench.XXXXXX") || exit 2
  pids=()
  trap batch_bench_cleanup EXIT
}
batch_bench_cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}

# value KEY FILE: the value on FILE's line "KEY VALUE".
value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }
