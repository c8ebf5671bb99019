# A terminal smaller than 80x25 shows a notice with the size needed and the
# size it has, while the program goes on; once it is large enough the screen
# comes back from the model, at the top left of a larger terminal.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_data
printf 'br=9600,E,7,1\r\n' >"$E2E_WORK/config.KX"

resize() { e2e_tmux resize-window -t "$E2E_SESSION" -x "$1" -y "$2"; }

e2e_start
e2e_wait_at 2 31 "EEPGM.EXE V1.0"
e2e_keys Space
e2e_wait_at 2 14 "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER"

resize 70 25
e2e_wait_at 1 1 "eepgm needs a terminal of at least 80 columns and 25 rows."
e2e_expect_at 2 1 "This one has 70 columns and 25 rows."
resize 80 20
e2e_wait_at 2 1 "This one has 80 columns and 20 rows."
# Keys still reach the program behind the notice.
e2e_keys Enter
resize 100 30
e2e_wait_at 25 1 "Enter F10 to quit, any other key to return to menu:"
e2e_expect_at 2 14 "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER"
[ -z "$(e2e_screen | cut -c81- | tr -d ' \n')" ] || e2e_fail "text right of column 80"
[ -z "$(e2e_screen | sed -n '26,$p' | tr -d ' \n')" ] || e2e_fail "text below row 25"
resize 80 25
e2e_wait_at 5 20 "1 - Check programming board"
e2e_keys F10
status=$(e2e_wait_exit)
[ "$status" = 0 ] || e2e_fail "the program ended with status $status"
echo PASS
