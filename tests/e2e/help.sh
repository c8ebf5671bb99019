# The help viewer in a real terminal: the first-run help pages forward and
# back with Page Up, restarts from its final prompt and leaves with ESC; "?"
# at the main menu shows the main menu's section.  The help file is the one
# that ships in data/.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_data
rm -f "$E2E_WORK/config.KX"

page_prompt="Press any key to continue, Page Up for previous screen or ESC to quit"
final_prompt="Press any key to quit Help, or Page up to restart"

e2e_start
# No configuration file: the first-run help, page 1 from row 4.
e2e_wait_at 4 1 " 1  FIRST RUN - WHAT EEPGM IS"
e2e_wait_at 25 1 "$page_prompt"
e2e_keys Space
e2e_wait_at 5 1 " 2  FIRST RUN - THE PROGRAMMING BOARD"
[ -z "$(e2e_row 4 | tr -d ' ')" ] || e2e_fail "row 4 is not empty on page 2"
e2e_keys PPage
# Page 1 brought back by Page Up starts on row 5.
e2e_wait_at 5 1 " 1  FIRST RUN - WHAT EEPGM IS"
e2e_keys PPage
e2e_wait_at 4 1 " 1  FIRST RUN - WHAT EEPGM IS"
e2e_keys Space
e2e_wait_at 5 1 " 2  FIRST RUN - THE PROGRAMMING BOARD"
e2e_keys Space
# The last page: the final prompt, the page whole above it.
e2e_wait_at 25 1 "$final_prompt"
e2e_expect_at 5 1 " 3  FIRST RUN - THE FIRST SETTINGS"
e2e_expect_at 23 1 "    Names are written as DOS writes them; letter case does not matter."
e2e_keys PPage
e2e_wait_at 4 1 " 1  FIRST RUN - WHAT EEPGM IS"
e2e_wait_at 25 1 "$page_prompt"
e2e_keys Escape
# An empty configuration file: the main menu follows at once.
e2e_wait_at 2 14 "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER"

e2e_keys '?'
e2e_wait_at 4 1 " 1  THE MAIN MENU"
e2e_keys Space
e2e_wait_at 5 1 " 2  THE MAIN MENU (continued)"
e2e_keys Space
e2e_wait_at 5 1 " 3  FILES AND FAILURES"
e2e_keys Space
e2e_wait_at 25 1 "$final_prompt"
e2e_expect_at 5 1 " 4  LOADING INTO RAM"
e2e_keys Escape
e2e_wait_at 2 14 "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER"

e2e_quit
echo "PASS"
