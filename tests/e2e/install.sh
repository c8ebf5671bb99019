# The installed program: `cmake --install` into a scratch prefix, and the
# Debian package that cpack makes.  Run from an empty folder, --help and
# --version answer on stdout and leave the folder empty, an unknown option
# is refused with status 4, and --version names the project's version; the
# manual pages format without a warning and name that version; the package
# holds the programs, the data, the pages and the README, depends on the
# libraries the programs link, and its extracted program runs.  In a
# terminal, from an empty folder, the installed program finds its help file
# and the board check's test program in the installed data folder.

source "$(dirname "$0")/lib.sh"
e2e_init "$@"

prefix=$E2E_TMP/prefix
cmake --install "$E2E_BUILD" --prefix "$prefix" >"$E2E_TMP/install.log" 2>&1 ||
  e2e_fail "cmake --install failed: $(cat "$E2E_TMP/install.log")"
for f in bin/eepgm bin/eepgm-batch bin/eepgm-board bin/eepgm-asm bin/eepgm-dis share/eepgm/eepgm.hlp share/eepgm/KXTEST.s19 \
  share/eepgm/KXTEST.asm share/eepgm/demo.asm share/eepgm/timer.asm share/eepgm/timer.s19 \
  share/man/man1/eepgm.1 share/man/man1/eepgm-board.1 share/man/man1/eepgm-batch.1 share/man/man1/eepgm-dis.1 \
  share/doc/eepgm/README.md; do
  [ -e "$prefix/$f" ] || e2e_fail "the install has no $f"
done

# The options, in an empty folder, with no terminal at all.
empty=$E2E_TMP/empty
mkdir "$empty"
out=$(cd "$empty" && "$prefix/bin/eepgm" --version </dev/null) || e2e_fail "--version failed"
[ "$out" = "eepgm $E2E_VERSION" ] || e2e_fail "--version printed: $out"
(cd "$empty" && "$prefix/bin/eepgm" --help </dev/null >"$E2E_TMP/help.out") || e2e_fail "--help failed"
grep -q '^usage: eepgm' "$E2E_TMP/help.out" || e2e_fail "--help printed no usage"
grep -q '^  4 ' "$E2E_TMP/help.out" || e2e_fail "--help gives no status 4"
status=0
(cd "$empty" && "$prefix/bin/eepgm" --frobnicate </dev/null >"$E2E_TMP/bad.out" 2>"$E2E_TMP/bad.err") ||
  status=$?
[ "$status" = 4 ] || e2e_fail "an unknown option gave status $status, not 4"
[ ! -s "$E2E_TMP/bad.out" ] && grep -q '^usage: eepgm' "$E2E_TMP/bad.err" ||
  e2e_fail "an unknown option did not print the usage on stderr alone"
[ -z "$(ls -A "$empty")" ] || e2e_fail "the options left files behind: $(ls -A "$empty")"

# The installed batch programmer's board check, from an empty folder, finds
# the installed test program; its built-in board keeps its EEPROM in a file
# outside the folder.
out=$(cd "$empty" && "$prefix/bin/eepgm-batch" check --port "sim:$E2E_TMP/batch-eeprom.bin" \
  </dev/null 2>"$E2E_TMP/batch.err") || e2e_fail "eepgm-batch check failed: $out $(cat "$E2E_TMP/batch.err")"
[ "$out" = "sim:$E2E_TMP/batch-eeprom.bin: ok, 27 bytes loaded: the test program runs and echoes" ] ||
  e2e_fail "eepgm-batch check printed: $out"
[ -z "$(ls -A "$empty")" ] || e2e_fail "eepgm-batch left files behind: $(ls -A "$empty")"

# The installed program in a terminal, started in an empty folder: the
# first-run help and the main menu's help come from the installed data
# folder, the board check loads the installed test program, and the first
# run's settings name the installed assembler wrapper.  The settings are all
# it leaves behind.
[ -z "$(ls -A "$E2E_WORK")" ] || e2e_fail "the working folder is not empty"
E2E_PROGRAM=$prefix/bin/eepgm
e2e_start
e2e_wait_text "FIRST RUN - WHAT EEPGM IS"
e2e_keys Escape
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
e2e_keys ?
e2e_wait_text "THE MAIN MENU"
e2e_keys Escape
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
e2e_keys 1
e2e_wait_text "Test program loaded and running"
e2e_keys Space
e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
e2e_quit
[ "$(ls -A "$E2E_WORK")" = config.KX ] ||
  e2e_fail "the program left more than config.KX: $(ls -A "$E2E_WORK")"
grep -qx "assembler=$prefix/bin/eepgm-asm"$'\r' "$E2E_WORK/config.KX" ||
  e2e_fail "the first run did not name the installed wrapper: $(cat -A "$E2E_WORK/config.KX")"

# The manual pages.
for page in "$prefix"/share/man/man1/*.1; do
  warnings=$(groff -t -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || e2e_fail "groff warns on $(basename "$page"): $warnings"
  grep -q "^\.TH .* \"eepgm $E2E_VERSION\" " "$page" ||
    e2e_fail "$(basename "$page") does not name eepgm $E2E_VERSION: $(grep '^\.TH' "$page")"
done

# The package.
(cd "$E2E_BUILD" && cpack -B "$E2E_TMP/pkg" >"$E2E_TMP/cpack.log" 2>&1) ||
  e2e_fail "cpack failed: $(cat "$E2E_TMP/cpack.log")"
deb=$(ls "$E2E_TMP"/pkg/eepgm_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || e2e_fail "cpack made no package: $(cat "$E2E_TMP/cpack.log")"
info=$(dpkg-deb -I "$deb")
for field in "Package: eepgm" "Depends: .*libtinfo6" "Recommends: sdcc, srecord"; do
  grep -q "^ $field" <<<"$info" || e2e_fail "the package's control data lacks $field: $info"
done
files=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for f in ./usr/bin/eepgm ./usr/bin/eepgm-batch ./usr/bin/eepgm-board ./usr/bin/eepgm-asm ./usr/share/eepgm/eepgm.hlp \
  ./usr/share/eepgm/KXTEST.s19 ./usr/share/man/man1/eepgm.1 ./usr/share/doc/eepgm/README.md; do
  grep -qx -- "$f" <<<"$files" || e2e_fail "the package lacks $f"
done
dpkg-deb -x "$deb" "$E2E_TMP/root"
out=$("$E2E_TMP/root/usr/bin/eepgm" --version </dev/null) || e2e_fail "the packaged program failed"
[ "$out" = "eepgm $E2E_VERSION" ] || e2e_fail "the packaged --version printed: $out"

echo "PASS"
