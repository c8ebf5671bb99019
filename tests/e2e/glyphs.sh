# Cells are drawn as their code-page-437 glyphs, as ASCII stand-ins when the
# locale is not UTF-8, and a control byte in a cell never reaches the
# terminal raw: an ESC from a file shows as its arrow glyph and starts no
# escape sequence.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_data

# A data directory of box corners, a face, ESC [ 31 m, a house and a shade.
printf 'subdir=\311\315\273\001\033[31mX\177\260\r\n' >"$E2E_WORK/config.KX"

check() {
  local locale=$1 shown=$2
  e2e_start "LANG=$locale" "LC_ALL=$locale"
  e2e_wait_at 2 31 "EEPGM.EXE V$E2E_VERSION"
  e2e_keys Space
  e2e_wait_at 25 30 "Current subdirectory = $shown"
  # Nothing on the screen took the colour the bytes would have asked for.
  e2e_tmux capture-pane -p -e -t "$E2E_SESSION" | grep -q $'\e\\[[0-9;]*31' &&
    e2e_fail "an escape sequence from a cell reached the terminal ($locale)"
  e2e_keys Enter
  e2e_wait_at 25 1 "Enter F10 to quit"
  e2e_keys F10
  status=$(e2e_wait_exit)
  [ "$status" = 0 ] || e2e_fail "the program ended with status $status ($locale)"
}

check C.UTF-8 '╔═╗☺←[31mX⌂░'
check C '+-+o<[31mX^#'
echo PASS
