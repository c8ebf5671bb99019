# Keys as a real terminal sends them: the editing keys of a line input, ESC
# alone, function keys that a line ignores (and that must leave no stray
# characters), and a typed character outside ASCII, which becomes its
# code-page byte, shows as its glyph and is saved as that byte.  A line
# that is full rings the terminal's bell.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_data
printf 'br=9600,E,7,1\r\n' >"$E2E_WORK/config.KX"

e2e_start
e2e_wait_at 2 31 "EEPGM.EXE V$E2E_VERSION"
e2e_keys Space
e2e_wait_at 17 20 "7 - Utilities and DOS window"
e2e_keys 7
e2e_wait_at 2 15 "UTILITIES AND DOS WINDOW MENU"
e2e_keys 3
e2e_wait_at 10 5 "Enter new [path]word_processor, or Return to quit: "
e2e_wait_at 11 5 "? "

bell() { e2e_tmux display -p -t "$E2E_SESSION" '#{window_bell_flag}'; }
rang() { [ "$(bell)" = 1 ]; }
[ "$(bell)" = 0 ] || e2e_fail "the bell rang before the line was full"
e2e_type "$(printf 'x%.0s' {1..255})"
e2e_wait_at 14 1 "xxxxxxxxxx"
[ "$(bell)" = 0 ] || e2e_fail "the bell rang before the line was full"
e2e_type "y"
e2e_poll "$E2E_TIMEOUT" "a full line did not ring the bell" rang
e2e_keys Escape
e2e_wait_at 11 5 "?     "

e2e_type "junk"
e2e_wait_at 11 5 "? junk"
e2e_keys Escape
e2e_wait_at 11 5 "?     "
e2e_keys F1 F5 F12 PageUp Up Insert
e2e_type "abc"
e2e_keys Left Left
e2e_type "é"
e2e_wait_at 11 5 "? aébc"
e2e_keys Home Delete End BSpace
e2e_type "Z"
e2e_wait_at 11 5 "? ébZ  "
e2e_keys Enter
e2e_wait_at 8 20 "3 - Change default program editor (ébZ)"

e2e_keys Enter
e2e_wait_at 2 14 "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER"
e2e_keys Enter
e2e_wait_at 25 1 "Enter F10 to quit"
e2e_keys F10
status=$(e2e_wait_exit)
[ "$status" = 0 ] || e2e_fail "the program ended with status $status"
grep -q $'^wp=\x82bZ\r$' "$E2E_WORK/config.KX" ||
  e2e_fail "wp is not saved as code-page bytes: $(od -c "$E2E_WORK/config.KX")"
echo PASS
