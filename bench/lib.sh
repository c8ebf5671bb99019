# Helpers the benchmarks of the real programs share (bench/real.sh,
# bench/idle.sh, bench/batch.sh): programs in tmux servers of their own, the
# CPU and the wake-ups of a process from /proc, and the median of runs.
# Sourced after $tmp (a scratch folder) and $src (the source tree) are set.

if infocmp tmux-256color >/dev/null 2>&1; then term=tmux-256color; else term=screen-256color; fi
pids=()
sockets=()
bench_cleanup() {
  local s p
  for s in "${sockets[@]}"; do tmux -S "$s" kill-server >/dev/null 2>&1; done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$tmp"
}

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

# CPU time of a process so far, its live threads, in nanoseconds
# (schedstat: the scheduler's own accounting, not clock ticks).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%.0f\n", t }'; }
# CPU time of a process so far, user and system, every thread it ever had
# (/proc/PID/stat, in clock ticks), in nanoseconds.
stat_cpu_ns() {
  sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null |
    awk -v hz="$(getconf CLK_TCK)" '{ printf "%.0f\n", ($12 + $13) * 1e9 / hz }'
}
# Times a process's threads went to sleep of their own accord so far: each
# is one wake-up (voluntary_ctxt_switches of /proc/PID/task/*/status).
wakes() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s + 0 }'; }
# A value from a results file.
val() { awk -v k="$2" '$1 == k { print $2; exit }' "$1" 2>/dev/null; }
# wait_key FILE KEY SECONDS: until FILE holds KEY.
wait_key() {
  local i
  for ((i = 0; i < $3 * 50; i++)); do [ -n "$(val "$1" "$2")" ] && return 0; sleep 0.02; done
  return 1
}
# The monotonic clock in seconds.
mono() { date +%s.%N; }

# stats VALUE...: "MEDIAN MIN MAX" of the numbers given ("-" ones left
# out), or "- - -" when there are none.
stats() {
  printf '%s\n' "$@" | awk '$1 != "-" && $1 != "" { v[n++] = $1 + 0 }
    END {
      if (n == 0) { print "- - -"; exit }
      for (i = 1; i < n; i++) for (j = i; j > 0 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      m = n % 2 ? v[int(n / 2)] : (v[n / 2 - 1] + v[n / 2]) / 2
      print m, v[0], v[n - 1]
    }'
}
