# The terminal resized while each screen is up: the notice screen, the main
# menu, the help viewer, the utilities menu, the file chooser and a line
# input being typed, the reset wait, a dump page, a burn's report, the
# board check's report, the terminal's parameter screen and the terminal
# itself.  Each time the window grows to 120x40 (the screen at the top
# left, nothing beside or below it), shrinks to 60x20 (the notice with the
# size), and comes back to 80x25, where every row and the cursor must be as
# they were: redrawn from the screen model, since the terminal has lost
# what it showed.
#
# The standalone board on a pty is reset by hand (SIGUSR1), so that the
# reset wait stays up as long as the test needs it: the program is given the
# pty itself rather than the board's link, so it finds no control socket to
# press Reset through, as with a real adapter.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_data
[ -x "$E2E_BUILD/eepgm-board" ] || e2e_fail "no board at $E2E_BUILD/eepgm-board"
printf 'wp=edit\r\n' >"$E2E_WORK/config.KX"
# 20 bytes at 0800 in a record of 16 and one of 4.
{
  printf 'S11308000011223344556677889900AABBCCDDEEEB\r\n'
  printf 'S10708100123456710\r\n'
  printf 'S9030000FC\r\n'
} >"$E2E_WORK/prog.s19"

com1=$E2E_TMP/com1
"$E2E_BUILD/eepgm-board" --link "$com1" "--eeprom=$E2E_TMP/eeprom.bin" \
  >"$E2E_TMP/board.out" 2>&1 &
board_pid=$!
trap 'kill "$board_pid" 2>/dev/null; wait "$board_pid" 2>/dev/null; e2e_cleanup' EXIT
has_link() { [ -L "$com1" ]; }
e2e_poll 30 "the board made no pty: $(cat "$E2E_TMP/board.out")" has_link

resize() { e2e_tmux resize-window -t "$E2E_SESSION" -x "$1" -y "$2"; }
cursor() { e2e_tmux display -p -t "$E2E_SESSION" '#{cursor_x},#{cursor_y},#{cursor_flag}'; }

# The first ROWS rows and the cols first columns of each, one to a line
# (characters, not bytes: glyphs are UTF-8).
rows_of() {
  local line n=0
  while IFS= read -r line && [ $n -lt "$1" ]; do
    printf '%-80s|\n' "${line:0:80}"
    n=$((n + 1))
  done
}

# rows_back ROWS: the first ROWS rows and the cursor are as in the snapshot.
rows_back() {
  [ "$(e2e_screen | rows_of "$1")" = "$(rows_of "$1" <"$E2E_TMP/snapshot")" ] &&
    [ "$(cursor)" = "$snap_cursor" ]
}
# Nothing right of column 80 or below row 25 of a larger window.
nothing_beyond() {
  local line n=0
  while IFS= read -r line; do
    n=$((n + 1))
    if [ $n -le 25 ]; then
      [ -z "$(tr -d ' ' <<<"${line:80}")" ] || return 1
    else
      [ -z "$(tr -d ' ' <<<"$line")" ] || return 1
    fi
  done < <(e2e_screen)
}

# resized NAME [ROWS]: the screen as it is now, through the three sizes and
# back.  ROWS (25 unless given) leaves out a bottom row that changes by
# itself, such as the reset wait's elapsed time.
resized() {
  local name=$1 rows=${2:-25}
  e2e_screen >"$E2E_TMP/snapshot"
  snap_cursor=$(cursor)
  resize 120 40
  e2e_poll 30 "$name at 120x40: the screen is not at the top left" rows_back "$rows"
  nothing_beyond || e2e_fail "$name at 120x40: text beside or below the screen"
  resize 60 20
  e2e_wait_at 1 1 "eepgm needs a terminal of at least 80 columns and 25 rows."
  e2e_expect_at 2 1 "This one has 60 columns and 20 rows."
  resize 80 25
  e2e_poll 30 "$name at 80x25 again: the rows or the cursor differ from before" rows_back "$rows"
  # A bare SIGWINCH, the size unchanged, leaves it as it is too.
  kill -WINCH "$(e2e_pid)"
  e2e_poll 30 "$name after SIGWINCH: the rows or the cursor differ" rows_back "$rows"
  echo "  $name: redrawn"
}

e2e_start "EEPGM_COM1=$(readlink "$com1")"
e2e_wait_at 2 31 "EEPGM.EXE V$E2E_VERSION"
e2e_wait_at 25 1 "Press any key to continue"
resized "notice screen"
e2e_keys Space
menu_prompt="Enter command, ? for help, or Return to quit: "
e2e_wait_at 20 16 "$menu_prompt"
resized "main menu"

e2e_keys '?'
e2e_wait_at 25 1 "Press any key to continue, Page Up for previous screen or ESC to quit"
resized "help viewer"
e2e_keys Escape
e2e_wait_at 20 16 "$menu_prompt"

e2e_keys 7
e2e_wait_at 2 15 "UTILITIES AND DOS WINDOW MENU"
resized "utilities menu"
e2e_keys Enter
e2e_wait_at 20 16 "$menu_prompt"

e2e_keys 4
e2e_wait_at 10 5 "Enter new file name (Return for no change, ESC to quit):"
e2e_type "half a na"
e2e_wait_at 11 5 "half a na"
resized "file chooser"
e2e_keys Escape
e2e_wait_at 20 16 "$menu_prompt"

e2e_keys 2
e2e_wait_text "Enter hex number (from \$0 to \$1F):?"
e2e_type "8"
e2e_keys Left
resized "line input"
e2e_keys Enter
e2e_wait_at 10 5 "Reset programming board, or ESC to quit"
resized "reset wait" 24
kill -USR1 "$board_pid"
e2e_wait_at 25 1 "Press any key to continue or ESC to quit" 20
e2e_expect_at 1 1 "800  FF FF"
resized "dump page"
e2e_keys Escape
e2e_wait_at 20 16 "$menu_prompt"

e2e_keys 4
e2e_wait_at 10 5 "Enter new file name (Return for no change, ESC to quit):"
e2e_type prog.s19
e2e_keys Enter
e2e_wait_at 12 5 "Press the Reset switch, or <ESC> to quit"
kill -USR1 "$board_pid"
e2e_wait_text "          Programming complete" 20
e2e_wait_at 25 1 "Press any key to continue"
resized "burn report"
e2e_keys Space
e2e_wait_at 20 16 "$menu_prompt"

e2e_keys 1
e2e_wait_at 10 5 "Reset programming board, or ESC to quit"
kill -USR1 "$board_pid"
e2e_wait_text "Test program loaded and running" 20
resized "board check"
e2e_keys Space
e2e_wait_at 20 16 "$menu_prompt"

e2e_keys 6
e2e_wait_at 5 26 "Async TTY Program"
resized "terminal parameters"
e2e_keys Enter
e2e_wait_at 25 10 "F10 = exit       F5 = echo toggle       echo = off"
e2e_type "resize me"
e2e_wait_at 1 1 "resize me"
e2e_keys F5
e2e_wait_at 25 57 "on "
resized "terminal"
e2e_keys F10
e2e_wait_at 20 16 "$menu_prompt"

e2e_quit
echo "PASS"
