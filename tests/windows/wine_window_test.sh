#!/usr/bin/env bash
# wine_window_test.sh SETUP_EXE DEMO_FLOPPY WINEPREFIX OUT_DIR
#
# The Windows program under Wine, its native window on a private Xvfb, drive
# A: mapped to an image file (the prefix's dosdevices "a::"):
#  1. A disk that already has a 1.44 MB boot sector: Close answered No, Next,
#     Next, the finished page, Finish; the image then equals the packed floppy.
#  2. A blank disk: the program must format, and Wine answers the format
#     request with "not supported", so the run ends in the "Error" box and the
#     drive page again, with nothing written (no boot sector); Close, Yes.
#  3. A: a disk of another size: marked in the drive list; Next on it says
#     why in the "Error" box and stays on the drive page, the disk untouched;
#     Close, Yes.
# Screenshots of every page and box go to OUT_DIR.
set -euo pipefail
setup=$1 floppy=$2 prefix=$3 out=$4

source "$(dirname "$0")/../common/x11_session.sh"
require_tools "wine window test" Xvfb xdotool xwd
shot_dir=$out
export WINEPREFIX=$prefix WINEDEBUG=-all
wine=/usr/lib/wine/wine64

rm -rf "$out"
mkdir -p "$out"
cp "$setup" "$out/setup.exe"

xvfb_pid= app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -f "$prefix/dosdevices/a::"
  wait 2>/dev/null || true
}
trap cleanup EXIT

fail() {
  echo "wine window test: $*" >&2
  [[ -f $out/setup.log ]] && sed 's/^/  setup: /' "$out/setup.log" >&2
  exit 1
}

start_xvfb
ln -sfn "$out/a.img" "$prefix/dosdevices/a::"

start_program() {
  "$wine" "$out/setup.exe" >"$out/setup.log" 2>&1 &
  app_pid=$!
  main=$(find_window "Tarnwell 1.07" 300) || fail "the wizard window did not appear"
}
wait_gone() {  # wait_gone NAME: until no visible window has that name
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "the window \"$1\" stayed"
}
wait_exit() {
  for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || { wait "$app_pid" || true; app_pid=; return 0; }
    sleep 0.1
  done
  fail "the program did not end"
}
answer() {  # answer BOX KEY: a key to the message box (n = No, y = Yes, Return = OK)
  xdotool windowactivate --sync "$1" 2>/dev/null || true
  xdotool key --window "$1" "$2"
}
box_shot() {  # box_shot BOX NAME: a message box once it has drawn
  sleep 1
  shot "$1" "$2"
}

# ---- 1. A disk with a 1.44 MB boot sector -------------------------------
head -c 512 "$floppy" >"$out/a.img"
truncate -s 1474560 "$out/a.img"
start_program
read -r width height < <(size_of "$main")
[[ $width == 496 && $height == 356 ]] || fail "the window is ${width}x${height}, not 496x356"
shot "$main" page1-welcome

click "$main" 448 336  # Close
box=$(find_window "Confirm") || fail "Close did not ask"
box_shot "$box" page1-exit-question
answer "$box" n
wait_gone Confirm
kill -0 "$app_pid" 2>/dev/null || fail "No ended the program"

click "$main" 362 336  # Next
page_shot "$main" page2-drive page1-welcome || fail "Next did not bring up the drive page"
click "$main" 362 336  # Next: the job runs
for _ in $(seq 300); do
  cmp -s "$out/a.img" "$floppy" && break
  sleep 0.1
done
cmp "$out/a.img" "$floppy" || fail "the disk is not the packed floppy"
sleep 0.5
shot "$main" page4-finished
click "$main" 362 336  # Finish
wait_exit

# ---- 2. A blank disk ----------------------------------------------------
head -c 1474560 /dev/zero >"$out/a.img"
start_program
click "$main" 362 336
sleep 0.5
click "$main" 362 336
box=$(find_window "Error" 300) || fail "a blank disk did not end in an error box"
box_shot "$box" page3-error-box
shot "$main" page3-progress-under-the-box
answer "$box" Return
wait_gone Error
page_like "$main" page2-after-failure page2-drive || fail "the drive page did not come back"
cmp -s "$out/a.img" <(head -c 1474560 /dev/zero) || fail "the blank disk was written"

click "$main" 448 336  # Close
box=$(find_window "Confirm") || fail "Close did not ask"
answer "$box" y
wait_exit
# ---- 3. A drive that would be refused ------------------------------------
# A: holds a disk of 737,280 bytes that starts with a 1.44 MB boot sector:
# written, it would change (the job formats nothing and writes on). The
# drive list marks it, and Next on it says why in a box and stays on the
# drive page, as on Linux.
head -c 512 "$floppy" >"$out/a.img"
truncate -s 737280 "$out/a.img"
cp "$out/a.img" "$out/a-before.img"
start_program
click "$main" 362 336  # Next
page_shot "$main" page2-drive-refused page1-welcome || fail "Next did not bring up the drive page"
click "$main" 362 336  # Next on the refused A:
box=$(find_window "Error" 100) || fail "Next on a refused drive did not say why"
box_shot "$box" page2-refused-box
answer "$box" Return
wait_gone Error
page_like "$main" page2-after-refusal page2-drive || fail "the drive page did not stay after the refusal"
cmp -s "$out/a.img" "$out/a-before.img" || fail "the refused disk was written"
click "$main" 448 336  # Close
box=$(find_window "Confirm") || fail "Close did not ask"
answer "$box" y
wait_exit
echo "wine window test: passed; screenshots in $out"
