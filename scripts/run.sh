#!/usr/bin/env bash
# Builds setup.exe and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build"
exe="$top/build/app/setup.exe"
if [[ ! -x "$exe" ]]; then
  echo "The build finished, but there is no setup.exe yet: the wizard has not been built." >&2
  echo "The libraries and their tests are in $top/build; run scripts/test.sh to test them." >&2
  exit 1
fi

# A machine where the program finds no drive A: (no floppy drive, no USB
# floppy drive, no TARNWELL_DRIVE_A) writes the disk to an image file. The
# program itself says what it found.
if [[ -z ${TARNWELL_DRIVE_A:-} ]] && grep -qx 'A:  no disk found' <<<"$("$exe" --list-drives)"; then
  export TARNWELL_DRIVE_A="$top/build/floppy-a.img"
  echo "This machine has no floppy drive: drive A: is the image file $TARNWELL_DRIVE_A."
  echo "The disk will be written there (set TARNWELL_DRIVE_A to choose another file or device)."
fi
exec "$exe"
