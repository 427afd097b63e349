#!/usr/bin/env bash
# drive_bench.sh BUILD_DIR
#
# How hard setup.exe works a real floppy drive: writes a whole disk in the
# virtual machine of the drive tests (tests/vm) twice, a blank disk (with
# formatting) and a formatted one (without), and prints from qemu's
# floppy-controller trace the commands and revolutions per cylinder (model in
# revolutions.awk). Goal at 300 rpm: at most 6 revolutions a cylinder with
# formatting, 4 without. Then the same two disks on the emulated USB floppy
# drive, with the commands per track and the time from the emulator's log
# (ufi_tracks.awk); goal: a whole disk within 60 s, formatting included.
# Last a disk written and then verified (--verify A:): the verify's reads,
# goal 2 revolutions a cylinder (one read a track). The runs stay in
# BUILD_DIR/bench/drives/.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
vm=$here/../../tests/vm
out=$build/bench/drives
mkdir -p "$out"

bash "$vm/prepare_guest.sh" "$build/tests/vm/cache" "$build/app/setup.exe" "$out/guest" >&2
# The two machines side by side. A run that the test calls skipped (a known
# fault of the program) still has its trace.
run() {
  bash "$vm/vm_case.sh" "$1" "$out/guest" "$build/boot/demo-floppy.img" "$out/$1" "$build/tests/vm/ufi_drive" \
    >"$out/$1.log" 2>&1 || true
}
run blank &
run formatted &
wait
run ufi-blank &
run ufi-formatted &
wait
run verify

for c in blank formatted; do
  [[ -s $out/$c/commands.txt ]] || { echo "drive_bench: no trace of the $c run, see $out/$c.log" >&2; exit 1; }
done
awk -v title="Blank disk, formatting while writing" -v goal=6 -f "$here/revolutions.awk" "$out/blank/commands.txt"
echo
awk -v title="Formatted disk, no formatting" -v goal=4 -f "$here/revolutions.awk" "$out/formatted/commands.txt"
for c in ufi-blank ufi-formatted; do
  [[ -s $out/$c/ufi.log ]] || { echo "drive_bench: no log of the $c run, see $out/$c.log" >&2; exit 1; }
done
echo
awk -v title="USB floppy drive, blank disk, formatting while writing" -v goal=60 -f "$here/ufi_tracks.awk" "$out/ufi-blank/ufi.log"
echo
awk -v title="USB floppy drive, formatted disk, no formatting" -v goal=60 -f "$here/ufi_tracks.awk" "$out/ufi-formatted/ufi.log"
[[ -s $out/verify/commands.txt ]] || { echo "drive_bench: no trace of the verify run, see $out/verify.log" >&2; exit 1; }
# The first verify: the reads after the job's boot sector and its read-back,
# one pass over the cylinders (a look of the kernel at cylinder 0 left out).
awk '$1 == "WRITE" && $2 == 0 && $3 == 0 && $4 == 1 && $5 == 1 { after = NR + 1; next }
     after && NR > after && $1 == "READ" { print }' "$out/verify/commands.txt" |
  awk '{ line[NR] = $0; split($0, f, " "); cyl[NR] = f[2] }
       END { i = 1; while (i < NR && cyl[i + 1] == 0) i++
             for (; i <= NR; i++) { if (cyl[i] + 0 < last) break; last = cyl[i] + 0; print line[i] } }' \
  >"$out/verify/verify-commands.txt"
echo
awk -v title="Verify of a written disk (--verify A:)" -v goal=2 -v begun=1 -f "$here/revolutions.awk" \
  "$out/verify/verify-commands.txt"
