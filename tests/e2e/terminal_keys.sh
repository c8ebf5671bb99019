# Keys in the terminal emulation as a real terminal sends them reach the
# chip as the PC keyboard gave them: Ctrl-J a line feed apart from Return,
# Ctrl-@ NUL and 3, Alt with a letter NUL and the letter's scan code (sent
# by the terminal as ESC and the letter at once), and Ctrl with a cursor key
# and Shift with a function key their own scan codes, from the modifiers of
# tmux's xterm-style sequences.  What the chip got is read from the wire
# trace.  Shift-F10 is no F10: only F10 itself leaves.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_data
printf 'br=9600,E,7,1\r\n' >"$E2E_WORK/config.KX"
trace=$E2E_TMP/trace

e2e_start "EEPGM_TRACE=$trace"
e2e_past_notice
e2e_open_terminal

# One key at a time, each followed by a plain letter once the key is on
# the line, so that no key can run into the next (ESC alone goes out once
# it has waited out the time that tells it from Alt and a key).
sent() { grep -c '^ *[0-9.]* > ' "$trace" 2>/dev/null || true; }
n=0
sent_n() { [ "$(sent)" -ge "$n" ]; }
for k in Enter C-j C-@ M-x C-Right C-Up S-F1 C-F5 M-F1 S-F10 Escape; do
  e2e_keys "$k"
  n=$((n + 1))
  e2e_poll "$E2E_TIMEOUT" "the key $k did not reach the line" sent_n
  e2e_type "."
  n=$((n + 1))
  e2e_poll "$E2E_TIMEOUT" "the \".\" after $k did not reach the line" sent_n
done
e2e_keys F10
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "

# The bytes written to the line, in order, as hex.
bytes=$(sed -n 's/^ *[0-9.]* > //p' "$trace" | tr '\n' ' ' | tr -s ' ')
want="0D 2E 0A 2E 00 03 2E 00 2D 2E 00 74 2E 00 8D 2E 00 54 2E 00 62 2E 00 68 2E 00 5D 2E 1B 2E "
[ "$bytes" = "$want" ] || e2e_fail "the chip got: $bytes
wanted:       $want"

e2e_quit
echo PASS
