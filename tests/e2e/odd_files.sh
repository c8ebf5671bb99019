# Files that are no files, and files too large to read at once, in a real
# terminal: a FIFO chosen to burn, as config.KX, as the help file and as
# EEPGM_TRACE is refused at once with its reason (each blocked for ever, deaf
# to ESC and signals); a very large file still answers ESC (its reading is
# given up, and the menu comes back) and SIGTERM (status 143, the terminal
# given back).  A name typed with a character outside ASCII opens the host
# file of that name.  After each case the program is at its menu, and F10
# saves the run's settings.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"

menu_prompt="Enter command, ? for help, or Return to quit: "
printf 'subdir=\r\nlastused=\r\nwp=ed\r\n' >"$E2E_WORK/config.KX"
mkfifo "$E2E_WORK/pipe.s19" "$E2E_WORK/eepgm.hlp"
# Sparse: 64 GB of NUL bytes and no line end, which takes minutes to read.
truncate -s 64G "$E2E_WORK/big.s19"
printf 'S1 not a record\r\n' >"$E2E_WORK/café.s19"
mkdir "$E2E_WORK/dätä"
printf 'S1 not a record\r\n' >"$E2E_WORK/dätä/prog.s19"

start_at_menu() {
  e2e_start "$@"
  e2e_wait_text "EEPGM.EXE V1.0"
  e2e_keys Space
  e2e_wait_at 20 16 "$menu_prompt"
}

# burn NAME: command 4 with NAME typed in the chooser.
burn() {
  e2e_keys 4
  e2e_wait_at 10 5 "Enter new file name"
  e2e_type "$1"
  e2e_keys Enter
}

back_to_menu() {
  e2e_wait_at 25 1 "Press any key to continue" 5
  e2e_keys Space
  e2e_wait_at 20 16 "$menu_prompt" 5
}

start_at_menu

burn pipe.s19
e2e_wait_text "pipe.s19: is a FIFO, not a file that can be" 5
back_to_menu

e2e_keys '?'
e2e_wait_text "eepgm.hlp: is a FIFO" 5
back_to_menu

# One Backspace takes back one character, the é included.
e2e_keys 4
e2e_wait_at 10 5 "Enter new file name"
e2e_type "caféé"
e2e_keys BSpace Enter
e2e_wait_text "File café.s19 not sent:" 5
back_to_menu

burn big
e2e_wait_at 11 5 "big"
sleep 0.5
e2e_keys Escape
e2e_wait_text "big.s19: reading given up by ESC" 5
back_to_menu

# A data folder named outside ASCII, typed in menu 7, opens.
e2e_keys 7
e2e_wait_at 18 15 "Enter command"
e2e_keys 5
e2e_wait_at 10 5 "Enter new directory"
e2e_type "dätä"
e2e_keys Enter
e2e_wait_at 12 20 "5 - Change default data Directory (dätä\\)"
e2e_keys Enter
e2e_wait_at 20 16 "$menu_prompt"
burn prog
e2e_wait_text "File prog.s19 not sent:" 5
back_to_menu

e2e_quit
# The settings are kept as the DOS screen holds them, in code page 437.
grep -q "^lastused=prog"$'\r'"\$" "$E2E_WORK/config.KX" &&
  grep -q "^subdir=d"$'\x84'"t"$'\x84'"\\\\"$'\r'"\$" "$E2E_WORK/config.KX" ||
  e2e_fail "config.KX holds: $(cat -A "$E2E_WORK/config.KX")"

# SIGTERM while the large file is read.
start_at_menu
burn big.s19
sleep 0.5
kill -TERM "$(e2e_pid)"
status=$(e2e_wait_exit 5)
[ "$status" = 143 ] || e2e_fail "SIGTERM in a long read ended the program with status $status"
e2e_terminal_restored

# ESC while the command line's large file is read: given up, status 2.
e2e_start -- big.s19
sleep 0.5
e2e_keys Escape
e2e_wait_text "big.s19: reading given up by ESC" 5
e2e_keys Space
status=$(e2e_wait_exit 5)
[ "$status" = 2 ] || e2e_fail "ESC in the command line's long read ended with status $status"

# config.KX a FIFO: reported, then the menu; F10 says the settings cannot
# be saved there, leaves the FIFO as it is, and a second F10 quits unsaved.
rm "$E2E_WORK/config.KX"
mkfifo "$E2E_WORK/config.KX"
e2e_start
e2e_wait_text "config.KX: is a FIFO" 5
back_to_menu
e2e_keys Enter
e2e_wait_at 25 1 "Enter F10 to quit"
e2e_keys F10
e2e_wait_text "config.KX: not a regular file"
e2e_keys F10
status=$(e2e_wait_exit)
[ "$status" = 1 ] || e2e_fail "quitting unsaved ended with status $status"
[ -p "$E2E_WORK/config.KX" ] || e2e_fail "the FIFO config.KX was replaced"
e2e_terminal_restored

# The command line names the file outside ASCII as well.
e2e_start -- café.s19
e2e_wait_text "File café.s19 not sent:" 5
for _ in $(seq 100); do
  e2e_has_status && break
  if e2e_is_at 25 1 "Press any key to continue"; then e2e_keys Space; fi
  sleep 0.1
done
status=$(e2e_wait_exit 5)
[ "$status" = 1 ] || e2e_fail "a refused command-line file ended with status $status"

# A trace FIFO that nobody reads: refused before the screen, with the reason.
mkfifo "$E2E_TMP/trace"
e2e_start "EEPGM_TRACE=$E2E_TMP/trace"
status=$(e2e_wait_exit 5)
[ "$status" != 0 ] || e2e_fail "a trace FIFO without a reader was taken"
e2e_wait_text "trace: a FIFO that nobody" 5
echo "PASS"
