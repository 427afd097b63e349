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

# The size that sysfs gives a 1.44 MB disk (in 512-byte units), worked out
# from the geometry the program is built with: cylinders, heads, sectors per
# track and sector size, the first four numbers of kFloppy1440.
geometry=$(sed -n 's/^constexpr DiskGeometry kFloppy1440 *{\([^}]*\)}.*/\1/p' "$top/support/disk_geometry.h")
IFS=', ' read -r cylinders heads sectors sector_bytes _ <<<"$geometry"
for n in "$cylinders" "$heads" "$sectors" "$sector_bytes"; do
  if [[ ! $n =~ ^[0-9]+$ ]]; then
    echo "Cannot read the disk geometry (kFloppy1440) from $top/support/disk_geometry.h." >&2
    exit 1
  fi
done
floppy_sysfs_size=$((cylinders * heads * sectors * sector_bytes / 512))

# A machine without a floppy drive (no /dev/fd0, no USB floppy of 1.44 MB) and
# without a drive A: of the user's choice writes the disk to an image file.
has_floppy_drive() {
  [[ -e /dev/fd0 ]] && return 0
  local dev
  for dev in /sys/block/*; do
    [[ $(cat "$dev/removable" 2>/dev/null) == 1 && $(cat "$dev/size" 2>/dev/null) == "$floppy_sysfs_size" ]] && return 0
  done
  return 1
}
if [[ -z ${TARNWELL_DRIVE_A:-} ]] && ! has_floppy_drive; then
  export TARNWELL_DRIVE_A="$top/build/floppy-a.img"
  echo "This machine has no floppy drive: drive A: is the image file $TARNWELL_DRIVE_A."
  echo "The disk will be written there (set TARNWELL_DRIVE_A to choose another file or device)."
fi
exec "$exe"
