# Floods in a real terminal: 100 KB pasted at a line input and at the file
# chooser's entry, and 100 MB of random bytes from the chip into the
# terminal.  Each line takes what it can hold and no more, the program
# keeps its memory (its RSS from /proc stays under a limit), and it still
# answers afterwards: ESC at the prompts, F10 in the terminal, then Return
# and F10 to leave with status 0.
#
# The chip's side: the built-in board with its switch on User runs a
# program kept in its EEPROM file (made here, the reset vector pointing at
# $0800).  On the first byte it receives it sends 100 x 16 x 256 x 256
# bytes, 256-byte passes of a random table each mixed with the pass count,
# then a closing text, and stops.  The line is instant; the bus clock and
# the SCI's divider are set for 115200 baud, and the bus clock is high, so
# that the program sends as fast as the simulated CPU runs it (about
# 2.5 MB/s on a current machine).

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_data
printf 'br=9600,E,7,1\r\n' >"$E2E_WORK/config.KX"

# RSS limit in kB.  The program runs in a few MB; neither 100 KB of keys
# nor 100 MB of received bytes may be kept.
rss_limit=32768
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

# The chip's program, at $0800 of the EEPROM file:
#   lda #$0C / sta $0F        SCCR2: transmitter and receiver on
#   lda #$C9 / sta $0D        BAUD: prescaler 13, divider 2
#   brclr 5,$10,*             wait for a byte from the PC
#   lda $11                   take it
#   lda #100 / sta $52        100 MB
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
#   clrx
# txt: lda $0A00,x / beq end  the closing text, up to its NUL
#   sta $11 / incx / bra txt
# end: stop
bus_hz=47923200  # 115200 x 16 x 13 x 2
eeprom=$E2E_TMP/eeprom.bin
bytes_at() {
  local at=$1 b out=
  shift
  for b in "$@"; do out+="\\x$b"; done
  # shellcheck disable=SC2059
  printf "$out" | dd of="$eeprom" bs=1 seek=$((at)) conv=notrunc status=none
}
head -c 8192 /dev/zero | tr '\0' '\377' >"$eeprom"
bytes_at 0x0800 A6 0C B7 0F A6 C9 B7 0D 0B 10 FD B6 11 A6 64 B7 52 A6 10 B7 53 3F 54 5F \
  D6 09 00 B8 54 B7 11 5C 26 F6 3A 54 26 F1 3A 53 26 EB 3A 52 26 E3 \
  5F D6 0A 00 27 05 B7 11 5C 20 F6 8E
head -c 256 /dev/urandom | dd of="$eeprom" bs=1 seek=$((0x0900)) conv=notrunc status=none
printf '\r\n*** end of flood ***\0' | dd of="$eeprom" bs=1 seek=$((0x0A00)) conv=notrunc status=none
bytes_at 0x1FFE 08 00

e2e_start "EEPGM_BOARD=instant,user,bus-hz=$bus_hz,eeprom=$eeprom"
e2e_wait_at 2 31 "EEPGM.EXE V1.0"
pid=$(e2e_pid)
e2e_keys Space
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "

# The terminal's parameter prompt: a line input of 255 characters, the
# answer starting after "? " at row 10, column 12.
e2e_keys 6
e2e_wait_at 10 10 "? "
paste_text
e2e_wait_at 13 1 "$(paste_part 229 26)" 30
e2e_expect_at 10 12 "$(paste_part 0 69)"
e2e_expect_at 11 1 "$(paste_part 69 80)"
e2e_expect_at 12 1 "$(paste_part 149 80)"
e2e_expect_at 13 27 "                "
rss_sample
# ESC comes after the whole paste: once the line is empty, it was all read.
e2e_keys Escape
e2e_wait_at 10 10 "?                      " 30
e2e_expect_at 11 1 "                                        "
e2e_type q
e2e_keys Enter
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
rss_sample

# The file chooser's entry: 76 characters from row 11, column 5.
e2e_keys 5
e2e_wait_at 10 5 "Enter new file name (Return for no change, ESC to quit):"
paste_text
e2e_wait_at 11 5 "$(paste_part 0 76)" 30
rss_sample
# ESC gives up the choice, once the paste has been read.
e2e_keys Escape
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: " 30
rss_sample

# The terminal at 115200,N,8,1; the first byte typed starts the flood.
e2e_keys 6
e2e_wait_at 10 10 "? "
e2e_type '"115200,N,8,1"'
e2e_keys Enter
e2e_wait_at 25 10 "F10 = exit       F5 = echo toggle       echo = off"
# The board resets the chip a moment after the open; a byte sent before
# that is lost, so the first byte goes again until the flood has started.
start_ns=$(date +%s%N)
for _ in $(seq 40); do
  before=$(e2e_row 1)
  e2e_type g
  sleep 0.25
  [ "$(e2e_row 1)" != "$before" ] && break
done
[ "$(e2e_row 1)" != "$before" ] || e2e_fail "the chip sent nothing"
# The flood runs until the closing text shows; memory is watched all along.
flood_ended() { rss_sample && e2e_shows "*** end of flood ***"; }
e2e_poll 100 "the flood did not end" flood_ended
elapsed_ms=$((($(date +%s%N) - start_ns) / 1000000))
echo "100 MB from the chip in ${elapsed_ms} ms: $((100 * 1000 * 1000 / elapsed_ms)) kB/s; RSS at most ${rss_max} kB"
e2e_expect_at 25 10 "F10 = exit       F5 = echo toggle       echo = off"

# Still answering: F10 leaves the terminal, Return and F10 the program.
e2e_keys F10
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
e2e_keys Enter
e2e_wait_at 25 1 "Enter F10 to quit"
e2e_keys F10
status=$(e2e_wait_exit)
[ "$status" = 0 ] || e2e_fail "the program ended with status $status"
grep -q $'^br=115200,N,8,1\r$' "$E2E_WORK/config.KX" ||
  e2e_fail "config.KX does not keep br: $(od -c "$E2E_WORK/config.KX")"
e2e_terminal_restored
echo "PASS"
