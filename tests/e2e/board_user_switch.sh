# A chip left at User after the demo, on the standalone board over its pty:
# the reset wait of the dump and of the burn says so at once (the board
# tells its switch through the control socket beside the link) and waits
# on; the switch set back and a Reset answer it, and the dump shows the
# EEPROM as it is.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
com1=$E2E_TMP/com1
e2e_demo_on_link "$com1"
ctl() { "$E2E_BUILD/eepgm-board" --ctl "$com1" "$@" >/dev/null || e2e_fail "ctl $* refused"; }

trace=$E2E_TMP/trace
e2e_start "EEPGM_COM1=$com1" "EEPGM_TRACE=$trace"
e2e_past_notice
menu_prompt="Enter command, ? for help, or Return to quit: "

# The demo burnt, and the switch moved to User.
e2e_burn demo.s19
ctl switch user

# The dump's wait: told at once, and it waits on past a Reset at User.
e2e_keys 2
e2e_wait_text "Enter hex number (from \$0 to \$1F):?"
e2e_type 8
e2e_keys Enter
e2e_wait_at 16 5 "The User/Bootstrap switch is at User"
e2e_expect_at 17 5 "Set the switch to Bootstrap and press Reset"
# The Reset at User starts the demo, whose text ends in a line feed: once
# the program has read that, the wait is seen to go on past it.
before=$(wc -c <"$trace")
ctl reset
text_read() { tail -c +$((before + 1)) "$trace" | grep -q '<.*0A'; }
e2e_poll 30 "the demo's text never reached the program" text_read
e2e_expect_at 16 5 "The User/Bootstrap switch is at User"
ctl switch bootstrap
ctl reset
e2e_wait_at 1 1 "800  A6 C0 B7 0D A6 0C B7 0F - AE 00 D6 08 1E 27 08 0F"
e2e_wait_at 4 1 "830  0A 00 FF FF"
e2e_keys Escape
e2e_wait_at 20 16 "$menu_prompt"

# The burn's wait the same; ESC gives up there.
ctl switch user
e2e_keys 4
e2e_wait_at 10 5 "Enter new file name (Return for no change, ESC to quit):"
e2e_keys Enter
e2e_wait_at 16 5 "The User/Bootstrap switch is at User"
e2e_keys Escape
e2e_wait_at 20 16 "$menu_prompt"
e2e_quit
echo "PASS"
