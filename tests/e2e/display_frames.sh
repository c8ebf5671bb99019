# What the display writes, read back from a real terminal: build/display_probe
# presents a screen model through a series of steps (every byte's cell,
# scrolls of the whole region and of part of it, more scrolls than the
# region has rows, scattered changes with the bottom right cell, the cursor
# hidden and shown, a larger terminal, one too small and 80x25 again, a
# suspend and a resume) and the terminal must show the model's rows and
# cursor after each, in a UTF-8 locale and in C, and on a terminal
# described as a vt100 (no alternate screen, no hidden cursor).
# e2e cases: utf8 ascii vt100

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
probe=$E2E_BUILD/display_probe
[ -x "$probe" ] || e2e_fail "no $probe"
export E2E_PROGRAM=$probe
out=$E2E_TMP/steps
mkdir -p "$out"

vars=()
hides=1
case $E2E_CASE in
  utf8) ;;
  ascii) vars=(LANG=C LC_ALL=C) ;;
  vt100) vars=(TERM=vt100) hides=0 ;;
esac

resize() { e2e_tmux resize-window -t "$E2E_SESSION" -x "$1" -y "$2"; }

# The pane's rows 1-25 and the cursor as the probe's file for step N has
# them.
pane() {
  e2e_tmux capture-pane -p -t "$E2E_SESSION" | head -25 | sed 's/ *$//'
  local blank
  for ((blank = $(e2e_tmux capture-pane -p -t "$E2E_SESSION" | head -25 | wc -l); blank < 25; blank++)); do
    echo
  done
  local cursor
  cursor=$(e2e_tmux display -p -t "$E2E_SESSION" '#{cursor_x} #{cursor_y} #{cursor_flag}')
  # A terminal that cannot hide its cursor shows it.
  [ "$hides" = 1 ] || cursor="${cursor% *} VIS"
  echo "cursor $cursor"
}
want() {
  if [ "$hides" = 1 ]; then cat "$out/$1.txt"; else sed '$s/ [01]$/ VIS/' "$out/$1.txt"; fi
}
matches() { [ -f "$out/$1.txt" ] && [ "$(pane)" = "$(want "$1")" ]; }
# step N WHAT: the terminal comes to show step N's model.
step() {
  local tries=$((E2E_TIMEOUT * 20))
  until matches "$1"; do
    tries=$((tries - 1))
    if [ $tries -le 0 ]; then
      [ -f "$out/$1.txt" ] || e2e_fail "step $1 ($2): the probe never got there"
      diff <(want "$1") <(pane) >&2
      e2e_fail "step $1 ($2): the terminal does not show the model"
    fi
    sleep 0.05
  done
}
next() { e2e_keys Space; }
# Nothing is drawn outside the model's 80x25 on a larger terminal.
nothing_beyond() {
  local line n=0
  while IFS= read -r line; do
    n=$((n + 1))
    # Characters, not bytes: the locale is UTF-8.
    [ -z "${line:80}" ] || e2e_fail "row $n is drawn past column 80: ${line:80}"
    [ $n -le 25 ] || [ -z "$line" ] || e2e_fail "row $n is drawn: $line"
  done < <(e2e_tmux capture-pane -p -t "$E2E_SESSION")
}

e2e_start "${vars[@]}" -- "$out"
step 1 "every byte's cell"
# No control byte of a cell reached the terminal as itself: the pane holds
# no colour or other attribute.
e2e_tmux capture-pane -p -e -t "$E2E_SESSION" | grep -q $'\e' &&
  e2e_fail "an escape sequence is on the screen"
next
step 2 "the whole region scrolled by one, the cursor hidden"
next
step 3 "part of the screen scrolled by three"
next
step 4 "more scrolls than the region has rows"
next
step 5 "changes scattered over the screen"
resize 100 30
next
step 6 "a larger terminal"
nothing_beyond
resize 60 20
next
e2e_wait_text "eepgm needs a terminal of at least 80 columns and 25 rows."
e2e_wait_text "This one has 60 columns and 20 rows."
resize 80 25
next
step 8 "80x25 again"
next
e2e_wait_at 1 1 "Handed over to the shell"
[ "$E2E_CASE" = vt100 ] ||
  [ "$(e2e_tmux display -p -t "$E2E_SESSION" '#{alternate_on} #{cursor_flag}')" = "0 1" ] ||
  e2e_fail "the suspended terminal is not the shell's"
next
step 10 "taken back"
next
status=$(e2e_wait_exit)
[ "$status" = 0 ] || e2e_fail "the probe ended with status $status"
e2e_terminal_restored
echo PASS
