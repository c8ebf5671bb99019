# Files that are no files, and files too large to read at once, in a real
# terminal: a FIFO chosen to burn, as config.KX, as the help file and as
# EEPGM_TRACE is refused at once with its reason (each blocked for ever, deaf
# to ESC and signals); a 64 GB file of NUL bytes is refused at its first
# bytes, not read to its end, and SIGTERM at the refusal ends the program
# (status 143, the terminal given back).  A name typed with a character outside ASCII opens the host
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
  e2e_wait_text "EEPGM.EXE V$E2E_VERSION"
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
  e2e_wait_at 25 1 "Press any key to continue"
  e2e_keys Space
  e2e_wait_at 20 16 "$menu_prompt"
}

start_at_menu

burn pipe.s19
e2e_wait_text "pipe.s19: is a FIFO, not a file that can be"
back_to_menu

e2e_keys '?'
e2e_wait_text "eepgm.hlp: is a FIFO"
back_to_menu

# One Backspace takes back one character, the é included.
e2e_keys 4
e2e_wait_at 10 5 "Enter new file name"
e2e_type "caféé"
e2e_keys BSpace Enter
e2e_wait_text "File café.s19 not sent:"
back_to_menu

# 64 GB of NUL bytes is no text: refused at its first bytes, not read to
# its end.
burn big
e2e_wait_text "a NUL byte: this is not a text file"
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
e2e_wait_text "File prog.s19 not sent:"
back_to_menu

e2e_quit
# The settings are kept as the DOS screen holds them, in code page 437.
grep -q "^lastused=prog"$'\r'"\$" "$E2E_WORK/config.KX" &&
  grep -q "^subdir=d"$'\x84'"t"$'\x84'"\\\\"$'\r'"\$" "$E2E_WORK/config.KX" ||
  e2e_fail "config.KX holds: $(cat -A "$E2E_WORK/config.KX")"

# SIGTERM at the refusal's prompt (the data folder is dätä now: the file
# is named from the root).
start_at_menu
burn "$E2E_WORK/big.s19"
e2e_wait_text "a NUL byte: this is not a text file"
kill -TERM "$(e2e_pid)"
status=$(e2e_wait_exit)
[ "$status" = 143 ] || e2e_fail "SIGTERM at the refusal ended the program with status $status"
e2e_terminal_restored

# The command line's refused file: status 1.
e2e_start -- big.s19
e2e_wait_text "a NUL byte: this is not a text file"
status=$(e2e_answer_pauses)
[ "$status" = 1 ] || e2e_fail "the command line's refused file ended with status $status"

# config.KX a FIFO: reported, then the menu; F10 says the settings cannot
# be saved there, leaves the FIFO as it is, and a second F10 quits unsaved.
rm "$E2E_WORK/config.KX"
mkfifo "$E2E_WORK/config.KX"
e2e_start
e2e_wait_text "config.KX: is a FIFO"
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
e2e_wait_text "File café.s19 not sent:"
status=$(e2e_answer_pauses)
[ "$status" = 1 ] || e2e_fail "a refused command-line file ended with status $status"

# A trace FIFO that nobody reads: refused before the screen, with the reason.
mkfifo "$E2E_TMP/trace"
e2e_start "EEPGM_TRACE=$E2E_TMP/trace"
status=$(e2e_wait_exit)
[ "$status" != 0 ] || e2e_fail "a trace FIFO without a reader was taken"
e2e_wait_text "trace: a FIFO that nobody"
echo "PASS"
