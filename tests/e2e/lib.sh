# Helpers for the end-to-end tests: the built program in a real terminal.
#
# The program runs in a detached tmux session of exactly 80x25, on a tmux
# server of the test's own (so no user session is touched), with a clean
# environment and a fresh working folder.  Keys go in through tmux and the
# screen is read back from it; waits poll the screen until a text shows, so
# no test sleeps for a fixed time.
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_init "$@"               BUILD_DIR SOURCE_DIR [CASE] (as ctest passes them)
#   e2e_copy_data               data/ of the source tree into the folder
#   e2e_start [VAR=VALUE]... [-- ARG...]
#                               runs BUILD_DIR/eepgm (or $E2E_PROGRAM) in
#                               $E2E_WORK
#   e2e_wait_at ROW COL TEXT [SECONDS]
#                               waits until TEXT starts at ROW, COL (from 1)
#   e2e_expect_at ROW COL TEXT  the same without waiting
#   e2e_wait_text TEXT [SECONDS]
#                               waits until TEXT shows anywhere
#   e2e_keys KEY...             tmux key names: Enter, Escape, Space, F10, C-c
#   e2e_type TEXT               literal text
#   e2e_row N, e2e_screen       the screen as it is now
#   e2e_pid                     the program's process id
#   e2e_wait_exit [SECONDS]     waits for the program to end; prints its status
#   e2e_past_notice             the start-up notice, Space, the main menu
#   e2e_set_assembler NAME      menu 7, option 6: NAME, back to the main menu
#   e2e_answer_pauses           Space at each "Press any key to continue"
#                               until the program ends; prints its status
#   e2e_terminal_restored       the pane is back at its shell prompt, off the
#                               alternate screen, cursor shown, tty cooked
#   e2e_burn NAME               from the main menu: 4 with NAME on a board
#                               whose Reset the program presses, to the
#                               main menu again
#   e2e_board_check [COMMAND...]
#                               from the main menu: 1, the test program
#                               loaded (COMMAND run once 1 is pressed), to
#                               the main menu again
#   e2e_open_terminal [PARAMS]  from the main menu: 6, with PARAMS or the
#                               parameters offered, to the terminal
#   e2e_board_check_then_terminal
#                               from the main menu: 1 (the test program
#                               loaded), then 6 with the default parameters
#   e2e_quit                    Return and F10 at the main menu: the program
#                               ends with status 0 and the terminal is back
#   e2e_board_on_link LINK [ARG...]
#                               eepgm-board on a pty reached through LINK
#   e2e_demo_on_link LINK       the folder with data/, demo.s19 and a
#                               setting, and eepgm-board on LINK, ended at
#                               exit
#   e2e_fail MESSAGE            fails the test with the screen shown
#   e2e_skip MESSAGE            ends the test as skipped: what it needs is not
#                               here (status 77, which ctest reports so)
#
# A test whose cases cannot all run on every machine (one needs root,
# another must not have it) names them on a line "# e2e cases: A B ...";
# ctest runs each as a test of its own, e2e.NAME.A, with the case as the
# third argument, in $E2E_CASE.  A case that cannot run here skips, so that
# a run says what it did not test.
#
# After e2e_init: $E2E_BUILD, $E2E_SOURCE, $E2E_WORK (the program's folder),
# $E2E_TMP (scratch space; removed at exit unless $E2E_KEEP is set) and
# $E2E_TERM (the terminal type tmux emulates).

set -u
export LC_ALL=C.UTF-8

E2E_TIMEOUT=${E2E_TIMEOUT:-30}
E2E_SESSION=eepgm
E2E_PROMPT='e2e$ '

e2e_fail() {
  echo "FAIL: $*" >&2
  if [ -n "${E2E_SOCKET:-}" ] && e2e_tmux has-session -t "$E2E_SESSION" 2>/dev/null; then
    echo "--- screen ---" >&2
    e2e_tmux capture-pane -p -N -t "$E2E_SESSION" | nl -ba -w2 -s'|' >&2
  fi
  exit 1
}

e2e_skip() {
  echo "SKIP: $*"
  exit 77
}

e2e_tmux() { tmux -L "$E2E_SOCKET" "$@"; }

e2e_cleanup() {
  if [ -n "${E2E_SOCKET:-}" ]; then e2e_tmux kill-server >/dev/null 2>&1; fi
  if [ -n "${E2E_TMP:-}" ] && [ -z "${E2E_KEEP:-}" ]; then rm -rf "$E2E_TMP"; fi
}

e2e_init() {
  [ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR SOURCE_DIR [CASE]" >&2; exit 2; }
  E2E_CASE=${3:-}
  local cases
  cases=$(sed -n 's/^# e2e cases://p' "$0")
  if [ -n "$cases" ] && { [ -z "$E2E_CASE" ] || [[ " $cases " != *" $E2E_CASE "* ]]; }; then
    echo "usage: $0 BUILD_DIR SOURCE_DIR CASE, the case one of:$cases" >&2
    exit 2
  fi
  E2E_BUILD=$(cd "$1" && pwd) || exit 2
  E2E_SOURCE=$(cd "$2" && pwd) || exit 2
  # The project's version, as project() in CMakeLists.txt gives it.
  E2E_VERSION=$(sed -n 's/^project(eepgm VERSION \([0-9.]*\) .*/\1/p' "$E2E_SOURCE/CMakeLists.txt")
  [ -n "$E2E_VERSION" ] || e2e_fail "CMakeLists.txt names no version"
  [ -x "$E2E_BUILD/eepgm" ] || e2e_fail "no program at $E2E_BUILD/eepgm"
  command -v tmux >/dev/null || e2e_fail "tmux is not installed"
  if infocmp tmux-256color >/dev/null 2>&1; then
    E2E_TERM=tmux-256color
  else
    E2E_TERM=screen-256color
  fi
  E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/eepgm-e2e.XXXXXX") || exit 2
  E2E_SOCKET=eepgm-e2e-$$
  trap e2e_cleanup EXIT
  E2E_WORK=$E2E_TMP/work
  mkdir -p "$E2E_WORK" "$E2E_TMP/home" "$E2E_TMP/state"
  cat >"$E2E_TMP/tmux.conf" <<CONF
set -g default-terminal "$E2E_TERM"
set -g status off
set -g default-size 80x25
set -g remain-on-exit on
set -g history-limit 100
CONF
}

e2e_copy_data() {
  if [ -d "$E2E_SOURCE/data" ]; then cp -R "$E2E_SOURCE/data/." "$E2E_WORK/"; fi
}

# e2e_start [VAR=VALUE]... [-- ARG...]: the program with the clean
# environment plus the given variables, and the given arguments.  When it
# ends, its status is recorded and the pane runs a plain shell, so that the
# state it left the terminal in can be looked at.
e2e_start() {
  local vars=() args=()
  while [ $# -gt 0 ]; do
    if [ "$1" = -- ]; then shift; args=("$@"); break; fi
    vars+=("$1"); shift
  done
  e2e_tmux kill-session -t "$E2E_SESSION" >/dev/null 2>&1
  rm -f "$E2E_TMP/pid" "$E2E_TMP/status"
  {
    echo 'echo $$ >"$E2E_TMP/pid"'
    printf 'cd %q || exit 99\n' "$E2E_WORK"
    printf 'exec env -i'
    printf ' %q' "PATH=$PATH" "HOME=$E2E_TMP/home" "XDG_STATE_HOME=$E2E_TMP/state" \
      "TERM=$E2E_TERM" LANG=C.UTF-8 LC_ALL=C.UTF-8 SHELL=/bin/sh "${vars[@]}" \
      "${E2E_PROGRAM:-$E2E_BUILD/eepgm}" "${args[@]}"
    echo
  } >"$E2E_TMP/run.sh"
  {
    echo 'bash "$E2E_TMP/run.sh"'
    echo 'echo $? >"$E2E_TMP/status.new" && mv "$E2E_TMP/status.new" "$E2E_TMP/status"'
    printf 'exec env -i %q %q %q %q /bin/sh -i\n' "PATH=$PATH" "HOME=$E2E_TMP/home" \
      "TERM=$E2E_TERM" "PS1=$E2E_PROMPT"
  } >"$E2E_TMP/pane.sh"
  e2e_tmux -f "$E2E_TMP/tmux.conf" new-session -d -s "$E2E_SESSION" -x 80 -y 25 \
    -e "E2E_TMP=$E2E_TMP" "bash $(printf %q "$E2E_TMP/pane.sh")" ||
    e2e_fail "tmux could not start a session"
  local size
  size=$(e2e_tmux display -p -t "$E2E_SESSION" '#{pane_width}x#{pane_height}')
  [ "$size" = 80x25 ] || e2e_fail "the pane is $size, not 80x25"
}

e2e_screen() { e2e_tmux capture-pane -p -N -t "$E2E_SESSION"; }

e2e_row() { e2e_screen | sed -n "${1}p"; }

e2e_keys() { e2e_tmux send-keys -t "$E2E_SESSION" "$@"; }

e2e_type() { e2e_tmux send-keys -t "$E2E_SESSION" -l "$1"; }

e2e_pid() {
  [ -s "$E2E_TMP/pid" ] || e2e_fail "the program has not started"
  cat "$E2E_TMP/pid"
}

# True when TEXT starts at ROW, COL of the screen now.  A terminal does not
# tell a blank that was written from one that was not, so the row is taken
# with blanks to its full width.
e2e_is_at() {
  local line
  line=$(e2e_row "$1")
  printf -v line '%-80s' "$line"
  [ "${line:$(($2 - 1)):${#3}}" = "$3" ]
}

# Polls every 50 ms until COMMAND... succeeds or SECONDS pass.
e2e_poll() {
  local seconds=$1 what=$2
  shift 2
  local tries=$((seconds * 20))
  while ! "$@"; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || e2e_fail "after ${seconds}s: $what"
    sleep 0.05
  done
}

e2e_wait_at() {
  e2e_poll "${4:-$E2E_TIMEOUT}" "row $1, column $2 does not show \"$3\"" e2e_is_at "$1" "$2" "$3"
}

e2e_expect_at() {
  e2e_is_at "$1" "$2" "$3" || e2e_fail "row $1, column $2 does not show \"$3\""
}

e2e_shows() { e2e_screen | grep -qF -- "$1"; }

e2e_wait_text() {
  e2e_poll "${2:-$E2E_TIMEOUT}" "the screen does not show \"$1\"" e2e_shows "$1"
}

e2e_has_status() { [ -s "$E2E_TMP/status" ]; }

# Past the start-up notice to the main menu.
e2e_past_notice() {
  e2e_wait_at 2 31 "EEPGM.EXE V$E2E_VERSION"
  e2e_keys Space
  e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
}

# From the main menu, menu 7 option 6 sets the assembler to NAME (a change
# of the run that must reach config.KX at F10), and back to the main menu.
e2e_set_assembler() {
  e2e_keys 7
  e2e_wait_at 18 15 "Enter command, ? for help, or Return to quit:"
  e2e_keys 6
  e2e_wait_at 10 5 "Enter new [path]assembler"
  e2e_type "$1"
  e2e_keys Enter
  e2e_wait_at 18 15 "Enter command, ? for help, or Return to quit:"
  e2e_keys Enter
  e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
}

# Answers each "Press any key to continue" with Space until the program
# ends (a command-line burn pauses after its report and once more before it
# ends), then prints its status as e2e_wait_exit does.
e2e_answer_pauses() {
  answered_to_end() {
    e2e_has_status && return 0
    if e2e_is_at 25 1 "Press any key to continue"; then e2e_keys Space; fi
    return 1
  }
  e2e_poll 120 "the program did not end at its pauses" answered_to_end
  e2e_wait_exit "$@"
}

e2e_wait_exit() {
  e2e_poll "${1:-$E2E_TIMEOUT}" "the program has not ended" e2e_has_status
  cat "$E2E_TMP/status"
}

e2e_terminal_restored() {
  e2e_wait_text "$E2E_PROMPT"
  local flags
  flags=$(e2e_tmux display -p -t "$E2E_SESSION" \
    'alternate=#{alternate_on} cursor=#{cursor_flag} keypad=#{keypad_cursor_flag} mouse=#{mouse_any_flag}')
  [ "$flags" = "alternate=0 cursor=1 keypad=0 mouse=0" ] ||
    e2e_fail "the terminal was left with $flags"
  # The shell must get typed keys with echo, and the line discipline must
  # be back in its cooked mode.
  rm -f "$E2E_TMP/stty"
  # The echo's output differs from the command line as typed.
  e2e_type "stty -a >$(printf %q "$E2E_TMP/stty"); echo stty-done-\$((40+2))"
  e2e_keys Enter
  e2e_wait_text "stty-done-42"
  e2e_stty_cooked "$E2E_TMP/stty"
}

# Fails unless the `stty -a` output in FILE shows a cooked terminal.
e2e_stty_cooked() {
  [ -s "$1" ] || e2e_fail "no stty output in $1"
  local flag
  for flag in icanon echo isig icrnl opost onlcr ixon; do
    tr ' ;' '\n\n' <"$1" | grep -qx -- "$flag" ||
      e2e_fail "the terminal is not cooked: no $flag in: $(cat "$1")"
  done
}

# e2e_quit: the one normal way out, from the main menu.
e2e_quit() {
  e2e_keys Enter
  e2e_wait_at 25 1 "Enter F10 to quit"
  e2e_keys F10
  local status
  status=$(e2e_wait_exit)
  [ "$status" = 0 ] || e2e_fail "the program ended with status $status"
  e2e_terminal_restored
}

# e2e_board_check [COMMAND...]: from the main menu, command 1 loads the
# test program, which answers, and back to the main menu.  COMMAND..., when
# given, runs once 1 is pressed (a Reset the test presses itself).
e2e_board_check() {
  e2e_keys 1
  if [ $# -gt 0 ]; then "$@"; fi
  e2e_wait_text "Test program loaded and running" 20
  e2e_keys Space
  e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
}

# e2e_open_terminal [PARAMS]: from the main menu, command 6 opens the
# terminal with PARAMS (typed quoted, as the line input wants a text with
# commas), or with the parameters it offers when none are given.
e2e_open_terminal() {
  e2e_keys 6
  e2e_wait_at 5 26 "Async TTY Program"
  if [ $# -gt 0 ]; then e2e_type "\"$1\""; fi
  e2e_keys Enter
  e2e_wait_at 25 10 "F10 = exit       F5 = echo toggle       echo = off"
}

# e2e_board_check_then_terminal: from the main menu, the board check loads
# the test program, then the terminal opens with the default parameters.
e2e_board_check_then_terminal() {
  e2e_board_check
  e2e_open_terminal
}

# e2e_counting_s19 BYTES FILE: S1 records of BYTES bytes from $0800, 16 to a
# record, the bytes counting up from 1 (wrapping at 256), and an S9 end.
e2e_counting_s19() {
  awk -v n="$1" 'BEGIN {
    for (at = 0; at < n; at += 16) {
      a = 2048 + at
      sum = 19 + int(a / 256) + a % 256
      line = sprintf("S113%04X", a)
      for (i = 0; i < 16; ++i) { b = (at + i + 1) % 256; sum += b; line = line sprintf("%02X", b) }
      printf "%s%02X\r\n", line, 255 - sum % 256
    }
    printf "S9030000FC\r\n"
  }' >"$2"
}

# e2e_burn NAME: from the main menu, 4 with the file NAME on a board whose
# Reset the program presses (the built-in board, an eepgm-board link), to
# "Programming complete" and back to the main menu.
e2e_burn() {
  e2e_keys 4
  e2e_wait_at 10 5 "Enter new file name (Return for no change, ESC to quit):"
  e2e_type "$1"
  e2e_keys Enter
  e2e_wait_text "          Programming complete" 20
  e2e_keys Space
  e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
}

# e2e_board_on_link LINK [ARG...]: eepgm-board on a pty of its own, reached
# through LINK, with its EEPROM in the scratch folder; sets $board_pid and
# returns once the link is there.  The caller's EXIT trap ends the board
# (kill, then wait: it saves its EEPROM as it ends).
e2e_board_on_link() {
  local link=$1
  shift
  HOME=$E2E_TMP/home XDG_STATE_HOME=$E2E_TMP/state \
    "$E2E_BUILD/eepgm-board" --link "$link" "--eeprom=$E2E_TMP/eeprom.bin" "$@" \
    >"$E2E_TMP/board.out" 2>&1 &
  board_pid=$!
  has_link() { [ -e "$link" ]; }
  e2e_poll 30 "the board made no pty: $(cat "$E2E_TMP/board.out")" has_link
}

# e2e_demo_on_link LINK: the program's folder with data/, the demo
# (demo.s19) and one setting, so that the notice comes first and not the
# first-run help; and eepgm-board on LINK as e2e_board_on_link starts it.
# The exit ends the board, and waits for it to save its EEPROM, before the
# scratch folder goes.
e2e_demo_on_link() {
  e2e_copy_data
  [ -x "$E2E_BUILD/eepgm-board" ] || e2e_fail "no board at $E2E_BUILD/eepgm-board"
  cp "$E2E_SOURCE/tests/fixtures/demo.s19" "$E2E_WORK/demo.s19"
  printf 'wp=edit\r\n' >"$E2E_WORK/config.KX"
  board_pid=
  trap 'kill "$board_pid" 2>/dev/null; wait "$board_pid" 2>/dev/null; e2e_cleanup' EXIT
  e2e_board_on_link "$1"
}
