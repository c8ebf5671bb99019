# config.KX stays the user's file: F10 writes it in the folder the program
# started in after the editor launch moved the program elsewhere; a
# symbolic link stays a link and its target gets the settings, with its mode
# and (as root) its owner kept; in a folder where no file can be made,
# config.KX is written in place.
# e2e cases: link owner in_place

source "$(dirname "$0")/lib.sh"
e2e_init "$@"

unlock() { chattr -i "$E2E_WORK" 2>/dev/null; chmod u+w "$E2E_WORK" 2>/dev/null; }
trap 'unlock; e2e_cleanup' EXIT

has_setting() { grep -q "^$2"$'\r'"\$" "$1"; }

# linked [OWNER]: a linked config.KX of mode 640 (a group's, which a new
# file would not have), after the editor launch moved the program; with
# OWNER (as root), the target and its folder belong to that user and group,
# and keep them.
linked() {
  local owner=${1:-}
  # The editor lives in a folder of its own; wp names it with DOS
  # separators, so the launch runs " cd" into that folder first.  The
  # host's shell cannot run a name written with backslashes, so the editor
  # itself fails and its pause shows; what counts here is the " cd" before
  # it.
  mkdir "$E2E_WORK/ed" "$E2E_TMP/real"
  printf '#!/bin/sh\nexit 0\n' >"$E2E_WORK/ed/edit"
  chmod +x "$E2E_WORK/ed/edit"
  local wp target=$E2E_TMP/real/settings.KX
  wp=$(printf '%s' "$E2E_WORK/ed/edit" | tr / '\\')
  printf 'wp=%s\r\n' "$wp" >"$target"
  chmod 640 "$target"
  [ -z "$owner" ] || chown "$owner" "$target" "$E2E_TMP/real"
  ln -s ../real/settings.KX "$E2E_WORK/config.KX"
  e2e_start
  e2e_past_notice
  e2e_keys 7
  e2e_wait_at 18 15 "Enter command, ? for help, or Return to quit:"
  e2e_keys 2
  e2e_wait_text "Press any key to return to eepgm"
  e2e_keys Space
  e2e_wait_at 20 16 "Enter command, ? for help, or Return to quit: "
  e2e_set_assembler asm2
  e2e_quit
  [ -L "$E2E_WORK/config.KX" ] || e2e_fail "config.KX is no longer a link"
  [ "$(readlink "$E2E_WORK/config.KX")" = ../real/settings.KX ] || e2e_fail "the link changed"
  has_setting "$target" assembler=asm2 || e2e_fail "the target lacks the change: $(od -c "$target")"
  [ "$(stat -c %a "$target")" = 640 ] || e2e_fail "the mode became $(stat -c %a "$target")"
  if [ -n "$owner" ]; then
    [ "$(stat -c %u:%g "$target")" = "$owner" ] || e2e_fail "the owner became $(stat -c %u:%g "$target")"
  fi
  [ ! -e "$E2E_WORK/ed/config.KX" ] || e2e_fail "a config.KX was written in the editor's folder"
  [ "$(ls -A "$E2E_TMP/real")" = settings.KX ] || e2e_fail "left beside the target: $(ls -A "$E2E_TMP/real")"
}

case $E2E_CASE in
  link)
    echo "a linked config.KX of mode 640, after the editor launch moved the program"
    linked
    ;;
  owner)
    [ "$(id -u)" = 0 ] || e2e_skip "the owner kept: needs root to give the file to another user"
    echo "the same, the file and its folder another user's: the owner kept"
    linked 4321:4321
    ;;
  in_place)
    echo "a folder where no file can be made: written in place"
    printf 'br=9600,E,7,1\r\n' >"$E2E_WORK/config.KX"
    if [ "$(id -u)" = 0 ]; then
      # The superuser writes into a folder without write permission.
      chattr +i "$E2E_WORK" 2>/dev/null || e2e_skip "in place, as root: chattr does not work here"
    else
      chmod a-w "$E2E_WORK"
    fi
    e2e_start
    e2e_past_notice
    e2e_set_assembler asm3
    e2e_quit
    unlock
    has_setting "$E2E_WORK/config.KX" assembler=asm3 ||
      e2e_fail "config.KX lacks the change: $(od -c "$E2E_WORK/config.KX")"
    has_setting "$E2E_WORK/config.KX" br=9600,E,7,1 || e2e_fail "config.KX lost its br line"
    ;;
esac
echo "PASS"
