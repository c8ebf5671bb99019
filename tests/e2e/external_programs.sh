# External programs get the terminal as it was before the program started
# and run in the program's own current directory: the DOS window (the
# user's interactive shell, on a cleared terminal under the line that tells
# how to leave it) and a command run through /bin/sh, which also gets the
# default signal dispositions.  What a command writes goes to that terminal:
# auxrun, and any command that fails, holds it there with a pause that is
# the only key the user presses; a command that succeeds adds none.
# Afterwards the screen comes back.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_data

mkdir -p "$E2E_WORK/sub" "$E2E_TMP/bin"
cat >"$E2E_TMP/bin/auxrun" <<SCRIPT
#!/bin/sh
pwd -P >$E2E_TMP/aux.pwd
stty -a >$E2E_TMP/aux.stty
grep '^SigIgn' /proc/\$\$/status >$E2E_TMP/aux.sig
echo "auxrun's own words"
SCRIPT
cat >"$E2E_TMP/bin/editor" <<SCRIPT
#!/bin/sh
echo "the editor says: \$*"
exit \${EDITOR_STATUS:-0}
SCRIPT
chmod +x "$E2E_TMP/bin/auxrun" "$E2E_TMP/bin/editor"
# C: is the working folder, and the data directory a folder in it: the DOS
# window's return-to-data-directory command moves the program there.
printf 'subdir=C:\\sub\\\r\nwp=editor -x\r\nbr=9600,E,7,1\r\n' >"$E2E_WORK/config.KX"

e2e_expect_text() { e2e_shows "$1" || e2e_fail "the screen does not show \"$1\""; }
alternate() { e2e_tmux display -p -t "$E2E_SESSION" '#{alternate_on}'; }

e2e_start "PATH=$E2E_TMP/bin:$PATH" "EEPGM_DRIVE_C=$E2E_WORK" 'PS1=dos$ '
e2e_wait_at 2 31 "EEPGM.EXE V$E2E_VERSION"
e2e_keys Space
e2e_wait_at 2 14 "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER"
[ "$(alternate)" = 1 ] || e2e_fail "the program does not use the alternate screen"

# The DOS window.
e2e_keys 7
e2e_wait_at 2 15 "UTILITIES AND DOS WINDOW MENU"
e2e_keys 1
e2e_wait_at 1 1 "Type exit to return to eepgm"
e2e_wait_at 2 1 'dos$ '
[ "$(alternate)" = 0 ] || e2e_fail "the shell runs on the program's screen"
[ -z "$(e2e_screen | sed -n '3,$p' | tr -d ' \n')" ] ||
  e2e_fail "the DOS window's terminal was not cleared"
e2e_type "stty -a >$E2E_TMP/dos.stty; pwd -P >$E2E_TMP/dos.pwd; exit"
e2e_keys Enter
e2e_wait_at 2 14 "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER"
e2e_expect_at 5 20 "1 - Check programming board"
[ "$(alternate)" = 1 ] || e2e_fail "the program's screen did not come back"
e2e_stty_cooked "$E2E_TMP/dos.stty"
[ "$(cat "$E2E_TMP/dos.pwd")" = "$(cd "$E2E_WORK" && pwd -P)" ] ||
  e2e_fail "the DOS window ran in $(cat "$E2E_TMP/dos.pwd")"

# A command through /bin/sh, after the program moved to its data directory.
e2e_keys 7
e2e_wait_at 2 15 "UTILITIES AND DOS WINDOW MENU"
e2e_keys 8
e2e_wait_text "Press any key to return to eepgm"
[ "$(alternate)" = 0 ] || e2e_fail "auxrun's pause is not on the terminal it wrote on"
e2e_expect_text "auxrun's own words"
[ -s "$E2E_TMP/aux.pwd" ] || e2e_fail "auxrun did not run"
[ "$(cat "$E2E_TMP/aux.pwd")" = "$(cd "$E2E_WORK/sub" && pwd -P)" ] ||
  e2e_fail "auxrun ran in $(cat "$E2E_TMP/aux.pwd")"
e2e_stty_cooked "$E2E_TMP/aux.stty"
grep -q $'^SigIgn:\t0*$' "$E2E_TMP/aux.sig" ||
  e2e_fail "auxrun started with signals ignored: $(cat "$E2E_TMP/aux.sig")"

# That pause is the only one: its key leads to the main menu.
e2e_keys Space
e2e_wait_at 2 14 "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER"
[ "$(alternate)" = 1 ] || e2e_fail "the program's screen did not come back"

# An editor that succeeds: no pause of its own, the menu's prompt as ever.
e2e_keys 7
e2e_wait_at 2 15 "UTILITIES AND DOS WINDOW MENU"
e2e_keys 2
e2e_wait_at 25 1 "Press any key to continue"
[ "$(alternate)" = 1 ] || e2e_fail "the editor's success paused on the terminal"
e2e_keys Space
e2e_wait_at 2 14 "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER"
e2e_quit

# An editor that fails: its words and status stay on the terminal until a
# key, and that key leads to the main menu.
e2e_start "PATH=$E2E_TMP/bin:$PATH" "EEPGM_DRIVE_C=$E2E_WORK" EDITOR_STATUS=3
e2e_wait_at 2 31 "EEPGM.EXE V$E2E_VERSION"
e2e_keys Space
e2e_wait_at 2 14 "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER"
e2e_keys 7
e2e_wait_at 2 15 "UTILITIES AND DOS WINDOW MENU"
e2e_keys 2
e2e_wait_text "The command ended with status 3.  Press any key to return to eepgm"
e2e_expect_text "the editor says: -x"
[ "$(alternate)" = 0 ] || e2e_fail "the failed editor's pause is not on its terminal"
e2e_keys Space
e2e_wait_at 2 14 "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER"
e2e_expect_at 25 1 "                         "

# A $SHELL that does not exist: the reason stays on the terminal.
e2e_keys Enter
e2e_wait_at 25 1 "Enter F10 to quit"
e2e_keys F10
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "the program did not end with status 0"
e2e_start "PATH=$E2E_TMP/bin:$PATH" "EEPGM_DRIVE_C=$E2E_WORK" SHELL=/nonexistent/shell
e2e_wait_at 2 31 "EEPGM.EXE V$E2E_VERSION"
e2e_keys Space
e2e_wait_at 2 14 "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER"
e2e_keys 7
e2e_wait_at 2 15 "UTILITIES AND DOS WINDOW MENU"
e2e_keys 1
e2e_wait_text "The command could not be started.  Press any key to return to eepgm"
e2e_expect_text "/nonexistent/shell: No such file or directory"
e2e_keys Space
e2e_wait_at 2 14 "PROGRAMMING TOOL FOR THE MC68HC805B6 MICROCONTROLLER"
e2e_quit
echo PASS
