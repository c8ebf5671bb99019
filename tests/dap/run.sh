#!/usr/bin/env bash
# Runs the debug adapter's tests (tests/dap/*.test.js) with node's test
# runner, against build/eepgm-board --dap, driven by the debug adapter
# client pinned in package-lock.json.  The client is installed into the
# build folder with `npm ci` (nothing of it is kept in the source tree);
# without node or npm, or where the registry cannot be reached, the tests
# are skipped (status 77).
#
#   tests/dap/run.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
here="$src/tests/dap"

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "dap tests: node and npm are not installed (tools/install-deps check installs them)"
  exit 77
fi

if ! command -v sdas6808 >/dev/null; then
  echo "dap tests: the assembler (sdcc's sdas6808) is not installed"
  exit 77
fi

client="$build/dap-client"
mkdir -p "$client"
# Installed again only when the pinned versions change.
if ! cmp -s "$here/package-lock.json" "$client/package-lock.json" ||
   [ ! -d "$client/node_modules/@vscode/debugadapter-testsupport" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$client/"
  if ! (cd "$client" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) \
    >"$client/npm.log" 2>&1; then
    cat "$client/npm.log"
    # The client comes from the npm registry: where the registry cannot be
    # reached (no network, a certificate this machine does not trust), there
    # is no client to drive the adapter with, and the tests cannot run.
    if grep -Eq 'ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ECONNRESET|ETIMEDOUT|ENETUNREACH|CERT|certificate' \
      "$client/npm.log"; then
      echo "dap tests: the client cannot be fetched from the npm registry here"
      exit 77
    fi
    exit 1
  fi
fi

# A scratch folder for the programs the sessions run (a test assembles
# more there with EEPGM_DAP_ASM), and for the boards' links.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src/data/demo.asm" "$work/"
(cd "$work" && "$src/tools/eepgm-asm" demo.asm >demo.lst)
# The board check's test program with its symbols, in a folder of its own:
# eepgm-batch check run there takes it.
mkdir "$work/check"
cp "$src/data/KXTEST.asm" "$work/check/"
(cd "$work/check" && "$src/tools/eepgm-asm" KXTEST.asm >KXTEST.lst)

export EEPGM_DAP_BOARD="$build/eepgm-board"
export EEPGM_DAP_WORK="$work"
export EEPGM_DAP_ASM="$src/tools/eepgm-asm"
export NODE_PATH="$client/node_modules"
cd "$work"
exec node --test "$here"/*.test.js
