#!/usr/bin/env bash
# Runs sessions of Emacs's dap-mode (Debian's elpa-dap-mode) on
# build/eepgm-board --dap: a launch (tests/dap/dap-mode.el) and an attach
# to an eepgm-board link (tests/dap/dap-mode-attach.el).  Skipped (status 77)
# where Emacs, dap-mode or the assembler are missing.
#
#   tests/dap/emacs.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)

if ! command -v emacs >/dev/null ||
   ! emacs --batch --eval "(progn (package-initialize) (require 'dap-mode))" >/dev/null 2>&1; then
  echo "dap-mode test: Emacs with dap-mode (elpa-dap-mode) is not installed"
  exit 77
fi
if ! command -v sdas6808 >/dev/null; then
  echo "dap-mode test: the assembler (sdcc's sdas6808) is not installed"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src/data/demo.asm" "$work/"
(cd "$work" && "$src/tools/eepgm-asm" demo.asm >demo.lst)
cd "$work"
# The shipped configuration finds eepgm-board on PATH, as a user's would.
export PATH="$build:$PATH" TMPDIR="$work" EEPGM_SRC="$src" EEPGM_DAP_WORK="$work" HOME="$work"
emacs --batch -l "$src/tests/dap/dap-mode.el"

# An attach: the demo burnt on an eepgm-board link and started at User,
# waiting for a key.
link="$work/link"
eepgm-board --link "$link" --eeprom="$work/link.bin" >/dev/null 2>"$work/board.log" &
board=$!
trap 'kill "$board" 2>/dev/null; wait "$board" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 200); do [ -S "$link.ctl" ] && break; sleep 0.1; done
eepgm-batch burn demo.s19 --port "$link" >/dev/null
eepgm-board --ctl "$link" switch user
eepgm-board --ctl "$link" reset
EEPGM_DAP_LINK="$link" emacs --batch -l "$src/tests/dap/dap-mode-attach.el"
