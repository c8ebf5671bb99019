# Terminal types other than the emulator's own.  The Linux console and a
# VT100 have no alternate screen, so the program's last frame stays on the
# terminal after it ends: the way out clears it, as the model does.  A
# terminal that cannot move its cursor (dumb) is refused at start, as an
# unknown type is, with the same status and the reason on standard error.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_data
printf 'br=9600,E,7,1\r\n' >"$E2E_WORK/config.KX"

for term in linux vt100; do
  infocmp "$term" >/dev/null 2>&1 || e2e_fail "no terminfo entry for $term"
  e2e_start "TERM=$term"
  e2e_wait_at 2 31 "EEPGM.EXE V$E2E_VERSION"
  e2e_keys Space
  e2e_wait_at 2 14 "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER"
  e2e_keys Enter
  e2e_wait_at 25 1 "Enter F10 to quit"
  e2e_keys F10
  status=$(e2e_wait_exit)
  [ "$status" = 0 ] || e2e_fail "TERM=$term: the program ended with status $status"
  e2e_wait_text "$E2E_PROMPT"
  # Nothing of the menu is left; the shell's prompt is all there is.
  left=$(e2e_screen | grep -vF -- "$E2E_PROMPT" | tr -d ' \n')
  [ -z "$left" ] || e2e_fail "TERM=$term: the screen was not cleared at the end"
  e2e_terminal_restored
done

# dumb ends as an unknown type does: the same status, not 0, and the
# reason on standard error.
e2e_start "TERM=unknown-terminal-type"
unknown=$(e2e_wait_exit)
[ "$unknown" != 0 ] || e2e_fail "an unknown TERM ended with status 0"
e2e_wait_at 1 1 'eepgm: the terminal type "unknown-terminal-type" is not known'
e2e_start "TERM=dumb"
status=$(e2e_wait_exit)
[ "$status" = "$unknown" ] ||
  e2e_fail "TERM=dumb ended with status $status, an unknown TERM with $unknown"
e2e_wait_at 1 1 'eepgm: the terminal type "dumb" cannot move the cursor'
echo PASS
