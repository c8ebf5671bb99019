# eepgm-board in the foreground of a terminal of its own shows its panel:
# the switches and what the chip is doing on one line, and single keys for
# Reset (r), the User/Bootstrap switch (s) and the Erase switch (e), and ':'
# for a typed command.  What the keys did is read back through the control
# channel too.  Ctrl-C ends the board with status 0 and the terminal as it
# was.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
[ -x "$E2E_BUILD/eepgm-board" ] || e2e_fail "no board at $E2E_BUILD/eepgm-board"
com1=$E2E_TMP/com1
ctl() { "$E2E_BUILD/eepgm-board" --ctl "$com1" "$@"; }

E2E_PROGRAM=$E2E_BUILD/eepgm-board e2e_start -- --link "$com1" "--eeprom=$E2E_TMP/eeprom.bin"
e2e_wait_text "switch: Bootstrap  erase: on  chip: bootstrap"

e2e_keys s
e2e_wait_text "switch: User  erase: on"
[ "$(ctl status)" = "switch=user erase=on chip=bootstrap" ] ||
  e2e_fail "status after s: $(ctl status 2>&1)"
e2e_keys e
e2e_wait_text "switch: User  erase: off"
# Reset with the switch at User: the program in EEPROM runs.
e2e_keys r
e2e_wait_text "switch: User  erase: off  chip: running at \$"
[ "$(ctl status)" = "switch=user erase=off chip=running" ] ||
  e2e_fail "status after r: $(ctl status 2>&1)"

# A typed command, as on the control channel.
e2e_keys :
e2e_type "switch bootstrap"
e2e_keys Enter
e2e_wait_text "ok"
e2e_keys e r
e2e_wait_text "switch: Bootstrap  erase: on  chip: bootstrap"
e2e_keys :
e2e_type "switch sideways"
e2e_keys Enter
e2e_wait_text "error: switch takes user, bootstrap or other"

# A change through the channel shows on the panel (the switch acts at the
# next reset: the bootstrap ROM still runs).
ctl switch user >/dev/null
e2e_wait_text "switch: User  erase: on  chip: bootstrap"

e2e_keys C-c
status=$(e2e_wait_exit)
[ "$status" = 0 ] || e2e_fail "the board ended with status $status"
e2e_terminal_restored
[ -e "$com1" ] && e2e_fail "the link was left behind"

# Started in the background, as in the program's terminal, it draws
# nothing: its only output is the pty's path.
"$E2E_BUILD/eepgm-board" --link "$com1" --eeprom= >"$E2E_TMP/bg.out" 2>&1 </dev/null &
bg=$!
has_link() { [ -L "$com1" ]; }
e2e_poll 30 "the background board made no link" has_link
ctl reset >/dev/null
kill "$bg"
wait "$bg"
[ "$(grep -vc '^/dev/' "$E2E_TMP/bg.out")" = 0 ] ||
  e2e_fail "the background board wrote: $(cat -v "$E2E_TMP/bg.out")"
echo "PASS"
