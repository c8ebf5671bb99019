# Floods in a real terminal: 100 KB pasted at a line input and at the file
# chooser's entry, 32 MB of random bytes from the chip into the terminal,
# from the built-in board and from the standalone board over a pty, and a
# flood that never ends, which F10 leaves.  Each line takes what it can
# hold and no more, the program keeps its memory (its RSS from /proc stays
# under a limit smaller than the flood), and it still answers during and
# after a flood: ESC at the prompts, F10 in the terminal, then Return and
# F10 to leave with status 0.  The standalone board keeps no more than a
# bounded buffer for a client that does not read.
#
# Only what passes or fails is checked here, and every wait is for an
# event with a limit of minutes, so that a slow or loaded machine only
# takes longer; how fast a flood goes is measured in bench/.
#
# The chip's side: the board with its switch on User runs a program kept in
# its EEPROM file (made here, the reset vector pointing at $0800).  On the
# first byte it receives it sends N x 16 x 256 x 256 bytes, 256-byte passes
# of a random table each mixed with the pass count, then a closing text,
# and the closing text again for every byte it receives after that.  The line is instant and the bus clock high, with the SCI's
# divider set for 115200 baud, so that the program sends as fast as the
# simulated CPU runs it.  A line does not wait for the PC: what the PC
# cannot take in time is lost, on a busy machine the closing text with it.
# Reset is pressed once the terminal is open (F12 on the built-in board,
# SIGUSR1 for the standalone one), which on a busy machine may come after
# the first byte.  So a byte goes to the chip every second until the
# closing text shows: it starts a flood that the first byte missed, and
# asks again for a closing text that was lost.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
# Waits for the screen: generous, since the machine may be busy.
E2E_TIMEOUT=120
# The longest a flood may take to end, in seconds.
flood_limit=600
e2e_copy_data
printf 'br=9600,E,7,1\r\n' >"$E2E_WORK/config.KX"

# RSS limit in kB.  The program runs in a few MB; neither 100 KB of keys
# nor 100 MB of received bytes may be kept.
rss_limit=24576
rss_max=0
pid=
rss_sample() {
  local kb
  kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
  [ -n "$kb" ] || e2e_fail "no RSS for process $pid"
  [ "$kb" -gt "$rss_max" ] && rss_max=$kb
  [ "$rss_max" -lt "$rss_limit" ] || e2e_fail "RSS ${rss_max} kB, over the limit of ${rss_limit} kB"
}

# 100 KB of printable text without commas or quotes (the line input's item
# rules): numbered words of four hex digits and a blank, so that a place in
# the paste is known by its text.
paste_file=$E2E_TMP/paste.txt
awk 'BEGIN { for (i = 0; i < 20480; ++i) printf "%04x ", i }' >"$paste_file"
[ "$(wc -c <"$paste_file")" = 102400 ] || e2e_fail "the paste is not 100 KB"
paste_text() { e2e_tmux load-buffer "$paste_file" && e2e_tmux paste-buffer -d -t "$E2E_SESSION"; }
# The paste from its START-th character (from 0), LENGTH characters long.
paste_part() { cut -c$(($1 + 1))-$(($1 + $2)) "$paste_file"; }

# make_eeprom FILE MEGABYTES BAUD: the EEPROM file with the chip's program
# at $0800:
#   lda #$0C / sta $0F        SCCR2: transmitter and receiver on
#   lda #BAUD / sta $0D       BAUD: the SCI's prescaler and divider
#   brclr 5,$10,*             wait for a byte from the PC
#   lda $11                   take it
#   lda #MEGABYTES / sta $52
# mb: lda #16 / sta $53       16 x 64 KB
# blk: clr $54                256 passes
# pass: clrx
# byte: lda $0900,x           the random table
#   eor $54                   mixed with the pass count
#   sta $11                   SCDR (an instant line is free again at once)
#   incx / bne byte
#   dec $54 / bne pass
#   dec $53 / bne blk
#   dec $52 / bne mb
# again: clrx
# txt: lda $0A00,x / beq wait the closing text, up to its NUL
#   sta $11 / incx / bra txt
# wait: brclr 5,$10,*         then once more for every byte
#   lda $11 / bra again
make_eeprom() {
  local file=$1
  bytes_at() {
    local at=$1 b out=
    shift
    for b in "$@"; do out+="\\x$b"; done
    # shellcheck disable=SC2059
    printf "$out" | dd of="$file" bs=1 seek=$((at)) conv=notrunc status=none
  }
  head -c 8192 /dev/zero | tr '\0' '\377' >"$file"
  bytes_at 0x0800 A6 0C B7 0F A6 "$3" B7 0D 0B 10 FD B6 11 A6 "$(printf %02X "$2")" B7 52 \
    A6 10 B7 53 3F 54 5F D6 09 00 B8 54 B7 11 5C 26 F6 3A 54 26 F1 3A 53 26 EB 3A 52 26 E3 \
    5F D6 0A 00 27 05 B7 11 5C 20 F6 0B 10 FD B6 11 20 EE
  head -c 256 /dev/urandom | dd of="$file" bs=1 seek=$((0x0900)) conv=notrunc status=none
  printf '\r\n*** end of flood ***\0' | dd of="$file" bs=1 seek=$((0x0A00)) conv=notrunc status=none
  bytes_at 0x1FFE 08 00
}

# press_board_reset: the built-in board's Reset is F12 in the terminal; the
# standalone board's, SIGUSR1.
board_pid=
press_board_reset() {
  if [ -n "$board_pid" ]; then kill -USR1 "$board_pid"; else e2e_keys F12; fi
}

to_menu() {
  e2e_start "$@"
  e2e_wait_at 2 31 "EEPGM.EXE V$E2E_VERSION"
  pid=$(e2e_pid)
  e2e_keys Space
  e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
}

# flood MEGABYTES: the terminal at 115200,N,8,1 takes the chip's flood, then
# F10 leaves it and Return and F10 the program.
flood() {
  e2e_open_terminal 115200,N,8,1
  press_board_reset
  # The flood runs until the closing text shows; memory is watched all
  # along, and a byte goes to the chip every second.
  looks=0
  flood_ended() {
    rss_sample
    e2e_shows "*** end of flood ***" && return 0
    [ $((looks++ % 20)) = 0 ] && e2e_type g
    return 1
  }
  e2e_poll "$flood_limit" "the flood did not end" flood_ended
  echo "$1 MB from the chip: the program's RSS at most ${rss_max} kB"
  e2e_expect_at 25 10 "F10 = exit       F5 = echo toggle       echo = off"

  # Still answering: F10 leaves the terminal, Return and F10 the program.
  e2e_keys F10
  e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
  e2e_quit
  grep -q $'^br=115200,N,8,1\r$' "$E2E_WORK/config.KX" ||
    e2e_fail "config.KX does not keep br: $(od -c "$E2E_WORK/config.KX")"
}

# make_endless FILE BAUD: the chip's program with a flood that never ends
# (the count of megabytes is not counted down: "bra mb" in its place).
make_endless() {
  make_eeprom "$1" 1 "$2"
  printf '\x20\xE5\x9D\x9D' | dd of="$1" bs=1 seek=$((0x082A)) conv=notrunc status=none
}

# leave_during_flood: from the main menu, the terminal at 115200,N,8,1
# under a flood that never ends; F10 leaves it all the same, and Return and
# F10 the program.
leave_during_flood() {
  e2e_open_terminal 115200,N,8,1
  press_board_reset
  # A byte every half second until the screen shows the flood going on
  # (two looks that differ).
  local flooding= before after
  for _ in $(seq 240); do
    e2e_type g
    before=$(e2e_screen)
    sleep 0.5
    after=$(e2e_screen)
    if [ "$before" != "$after" ] && [ "$(e2e_row 1)" != "" ]; then flooding=1; break; fi
  done
  [ -n "$flooding" ] || e2e_fail "the screen showed no flood in two minutes"
  e2e_keys F10
  e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
  e2e_quit
}

# The built-in board: 23961600 Hz is 115200 x 16 x 13, BAUD $C0.
make_endless "$E2E_TMP/endless-sim.bin" C0
to_menu "EEPGM_BOARD=instant,user,bus-hz=23961600,eeprom=$E2E_TMP/endless-sim.bin"
leave_during_flood
make_eeprom "$E2E_TMP/sim.bin" 32 C0
to_menu "EEPGM_BOARD=instant,user,bus-hz=23961600,eeprom=$E2E_TMP/sim.bin"

# The terminal's parameter prompt: a line input of 255 characters, the
# answer starting after "? " at row 10, column 12.
e2e_keys 6
e2e_wait_at 10 10 "? "
paste_text
e2e_wait_at 13 1 "$(paste_part 229 26)"
e2e_expect_at 10 12 "$(paste_part 0 69)"
e2e_expect_at 11 1 "$(paste_part 69 80)"
e2e_expect_at 12 1 "$(paste_part 149 80)"
e2e_expect_at 13 27 "                "
rss_sample
# ESC comes after the whole paste: once the line is empty, it was all read.
e2e_keys Escape
e2e_wait_at 10 10 "?                      "
e2e_expect_at 11 1 "                                        "
e2e_type q
e2e_keys Enter
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
rss_sample

# The file chooser's entry: 76 characters from row 11, column 5.
e2e_keys 5
e2e_wait_at 10 5 "Enter new file name (Return for no change, ESC to quit):"
paste_text
e2e_wait_at 11 5 "$(paste_part 0 76)"
rss_sample
# ESC gives up the choice, once the paste has been read.
e2e_keys Escape
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
rss_sample

flood 32

# The standalone board: 47923200 Hz is 115200 x 16 x 13 x 2, BAUD $C9.
[ -x "$E2E_BUILD/eepgm-board" ] || e2e_fail "no board at $E2E_BUILD/eepgm-board"
make_eeprom "$E2E_TMP/pty.bin" 32 C9
"$E2E_BUILD/eepgm-board" --link "$E2E_TMP/com1" --instant --user --bus-hz=47923200 \
  "--eeprom=$E2E_TMP/pty.bin" >"$E2E_TMP/board.out" 2>&1 &
board_pid=$!
trap 'kill "$board_pid" 2>/dev/null; wait "$board_pid" 2>/dev/null; e2e_cleanup' EXIT
has_link() { [ -L "$E2E_TMP/com1" ]; }
e2e_poll 120 "the board made no pty: $(cat "$E2E_TMP/board.out")" has_link
rss_max=0
to_menu "EEPGM_COM1=$E2E_TMP/com1"
flood 32

# F10 during a flood that never ends, over the pty.
kill "$board_pid"
wait "$board_pid"
make_endless "$E2E_TMP/endless-pty.bin" C9
"$E2E_BUILD/eepgm-board" --link "$E2E_TMP/com1" --instant --user --bus-hz=47923200 \
  "--eeprom=$E2E_TMP/endless-pty.bin" >"$E2E_TMP/board.out" 2>&1 &
board_pid=$!
e2e_poll 120 "the board made no pty: $(cat "$E2E_TMP/board.out")" has_link
to_menu "EEPGM_COM1=$E2E_TMP/com1"
leave_during_flood

# A client that holds the standalone board's pty open and reads nothing
# while the chip floods: the board keeps no more than a line would (its RSS
# grows by less than 4 MB while the client looks away), and the bytes come
# again once the client reads.  The flood here is the longest the program
# can send (255 MB), so that it is still going when the client reads.  No
# open resets the chip here: it starts when Reset is pressed (SIGUSR1),
# after the client has opened the pty, and the first byte that reaches it
# after that starts the one flood.
kill "$board_pid"
wait "$board_pid"
make_eeprom "$E2E_TMP/long.bin" 255 C9
"$E2E_BUILD/eepgm-board" --link "$E2E_TMP/com1" --instant --user --bus-hz=47923200 \
  "--eeprom=$E2E_TMP/long.bin" >"$E2E_TMP/board.out" 2>&1 &
board_pid=$!
e2e_poll 120 "the board made no pty: $(cat "$E2E_TMP/board.out")" has_link
# The line is set before the client's open, so that the board finds it
# set however late it gets to look.
stty -F "$E2E_TMP/com1" raw -echo 115200
exec 3<>"$E2E_TMP/com1"
board_rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$board_pid/status"; }
rss_before=$(board_rss)
kill -USR1 "$board_pid"
# A byte every half second until the first byte of the flood comes back.
started=
for _ in $(seq 240); do
  printf g >&3
  if [ "$(timeout 0.5 head -c 1 <&3 | wc -c)" = 1 ]; then started=1; break; fi
done
[ -n "$started" ] || e2e_fail "the chip did not start its flood in two minutes"
rss_max=$rss_before
for _ in $(seq 40); do
  rss=$(board_rss)
  [ "$rss" -gt "$rss_max" ] && rss_max=$rss
  sleep 0.1
done
echo "a client that does not read: the board's RSS from ${rss_before} kB to at most ${rss_max} kB"
[ $((rss_max - rss_before)) -lt 4096 ] ||
  e2e_fail "the board kept the flood for a client that does not read: RSS ${rss_max} kB"
got=$(timeout 600 head -c 1000000 <&3 | wc -c)
[ "$got" = 1000000 ] || e2e_fail "the client read $got bytes, not 1000000"
exec 3>&-
echo "PASS"
