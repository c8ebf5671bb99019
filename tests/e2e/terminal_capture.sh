# The terminal's log in a real terminal: every byte received, exactly as it
# came.  A megabyte holding every byte value, written by the test on a pty
# the terminal has open, comes out of the log byte for byte (EEPGM_LOG
# winning over the user's log=); a chip on the standalone board that counts
# 0, 1, 2, ... out of its SCI, reached through the board's link, gives a log
# that counts the same from the Reset on.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"
e2e_copy_data
command -v python3 >/dev/null || e2e_skip "no python3 to hold a pty"
[ -x "$E2E_BUILD/eepgm-board" ] || e2e_fail "no board at $E2E_BUILD/eepgm-board"
printf 'wp=edit\r\n' >"$E2E_WORK/config.KX"
mkdir -p "$E2E_TMP/xdg/eepgm"
printf 'log=%s\n' "$E2E_TMP/not-this.bin" >"$E2E_TMP/xdg/eepgm/eepgm.conf"

holder_pid=
board_pid=
trap 'kill "$holder_pid" "$board_pid" 2>/dev/null; wait 2>/dev/null; e2e_cleanup' EXIT
menu_prompt="Enter command, ? for help, or Return to quit: "
status_line="F10 = exit       F5 = echo toggle       echo = off"

# 1 MB of every byte value, in an order that is not a plain count.
sent=$E2E_TMP/sent.bin
python3 -c '
import sys
sys.stdout.buffer.write(bytes((i * 7 + i // 256) % 256 for i in range(1 << 20)))' >"$sent"

# A pty whose far end is the test: raw, linked at $E2E_TMP/adapter; once
# $E2E_TMP/go is there it writes the megabyte (the kernel holds the writer
# back while the terminal is behind), then holds the pty open.
python3 - "$E2E_TMP" "$sent" <<'PY' &
import os, sys, time, tty
tmp, sent = sys.argv[1], sys.argv[2]
master, slave = os.openpty()
tty.setraw(slave)
os.symlink(os.ttyname(slave), tmp + "/adapter")
while not os.path.exists(tmp + "/go"):
    time.sleep(0.05)
data = open(sent, "rb").read()
while data:
    data = data[os.write(master, data[:4096]):]
while True:
    time.sleep(1)
PY
holder_pid=$!
has_adapter() { [ -L "$E2E_TMP/adapter" ]; }
e2e_poll 30 "the test made no pty" has_adapter

log=$E2E_TMP/capture.bin
e2e_start "EEPGM_COM1=$E2E_TMP/adapter" "EEPGM_LOG=$log" "XDG_CONFIG_HOME=$E2E_TMP/xdg"
e2e_past_notice
e2e_keys 6
e2e_wait_at 9 10 "Enter new parameters, <Return> for no change, or Q to quit:"
e2e_type '"9600,N,8,1"'
e2e_keys Enter
e2e_wait_at 25 10 "$status_line"
e2e_expect_at 24 74 "log --"
touch "$E2E_TMP/go"
log_full() { [ "$(stat -c %s "$log" 2>/dev/null)" = $((1 << 20)) ]; }
e2e_poll 120 "the log holds $(stat -c %s "$log" 2>/dev/null) bytes, not 1048576" log_full
e2e_keys F10
e2e_wait_at 20 16 "$menu_prompt"
[ "$(sha256sum <"$log")" = "$(sha256sum <"$sent")" ] || e2e_fail "the log is not what was sent"
[ ! -e "$E2E_TMP/not-this.bin" ] || e2e_fail "log= of the user's file was used over EEPGM_LOG"
e2e_quit
kill "$holder_pid"

# The counting chip: its program burnt, the switch moved to User with F11
# and the board reset with F12 from the terminal.
python3 - >"$E2E_WORK/count.s19" <<'PY'
def s1(address, data):
    body = [len(data) + 3, address >> 8, address & 0xFF] + data
    return "S1" + "".join("%02X" % b for b in body) + "%02X" % (0xFF - sum(body) % 256)
# 0800: LDA #$C0; STA BAUD; LDA #$0C; STA SCCR2; CLRX
# 0809: STX SCDR; BRCLR 7,SCSR,*; INCX; BRA 0809
program = [0xA6, 0xC0, 0xB7, 0x0D, 0xA6, 0x0C, 0xB7, 0x0F, 0x5F,
           0xBF, 0x11, 0x0F, 0x10, 0xFD, 0x5C, 0x20, 0xF8]
print(s1(0x0800, program), end="\r\n")
print(s1(0x1FFE, [0x08, 0x00]), end="\r\n")
print("S9030000FC", end="\r\n")
PY
com1=$E2E_TMP/com1
e2e_board_on_link "$com1"
log=$E2E_TMP/board.bin
e2e_start "EEPGM_COM1=$com1" "EEPGM_LOG=$log"
e2e_past_notice
e2e_burn count.s19
e2e_keys 6
e2e_wait_at 9 10 "Enter new parameters, <Return> for no change, or Q to quit:"
e2e_type '"9600,N,8,1"'
e2e_keys Enter
e2e_wait_at 25 10 "$status_line"
e2e_keys F11
e2e_wait_at 25 63 "switch: User"
e2e_keys F12
enough() { [ "$(stat -c %s "$log" 2>/dev/null || echo 0)" -ge 3000 ]; }
e2e_poll 60 "the log holds $(stat -c %s "$log" 2>/dev/null) bytes" enough
e2e_keys F10
e2e_wait_at 20 16 "$menu_prompt"
python3 - "$log" <<'PY' || e2e_fail "the board's log does not count from 00 on"
import sys
log = open(sys.argv[1], "rb").read()
sys.exit(0 if log == bytes(i % 256 for i in range(len(log))) else 1)
PY
e2e_quit
echo "PASS"
