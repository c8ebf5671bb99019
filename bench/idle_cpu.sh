# CPU the real program uses while it waits: in the reset wait for a chip
# that never answers (15 seconds) and in the terminal with nothing arriving
# and nothing typed (10 seconds).  Prints one line a wait:
#   reset_wait PERCENT
#   terminal PERCENT
# Usage: bash bench/idle_cpu.sh BUILD_DIR SOURCE_DIR

source "$(dirname "$0")/../tests/e2e/lib.sh"
e2e_init "$@"
e2e_copy_data

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# The share of one core a process used over SECONDS.
cpu_over() {
  local pid=$1 seconds=$2 hz before after
  hz=$(getconf CLK_TCK)
  before=$(ticks "$pid")
  sleep "$seconds"
  after=$(ticks "$pid")
  awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f\n", 100 * t / hz / s }'
}

# The reset wait of the memory dump, with a board that stays silent.
printf 'wp=ed\r\n' >"$E2E_WORK/config.KX"
e2e_start EEPGM_BOARD=silent
e2e_wait_text "EEPGM.EXE V1.0"
e2e_keys Space
e2e_wait_text "Enter command, ? for help, or Return to quit:"
e2e_keys 2
e2e_wait_text "Enter hex number"
e2e_type 8
e2e_keys Enter
e2e_wait_text "Elapsed time:"
echo "reset_wait $(cpu_over "$(e2e_pid)" 14)"
e2e_keys Escape

# The terminal, opened with the default line parameters.
e2e_wait_text "Enter command, ? for help, or Return to quit:"
e2e_keys 6
e2e_wait_text "Enter new parameters"
e2e_keys Enter
e2e_wait_text "F10 = exit"
echo "terminal $(cpu_over "$(e2e_pid)" 10)"
e2e_keys F10
