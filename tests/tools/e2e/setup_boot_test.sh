#!/usr/bin/env bash
# setup_boot_test.sh SETUP_EXE DEMO_FLOPPY FORMAT_LOG_SO MAKE_DAMAGED OUT_DIR
#
# The shipped setup.exe from end to end, in a real window under its own Xvfb,
# clicked with xdotool, drive A: an image file:
#   blank       a missing image file (a blank medium): Next, Next, the finished
#               page; the image equals the demo floppy byte for byte, every
#               track was formatted, and qemu boots it to the serial line
#   bootsector  an image that already carries a 1.44 MB boot sector: the same
#               result without a single formatted track
#   stream      setup.exe with one byte of its archive flipped: an error box,
#               no finished page, no boot sector written
#   block       setup.exe whose cylinder 40 block has one byte flipped: the
#               same
# Screenshots of the pages and boxes go to OUT_DIR/<scenario>/.
set -euo pipefail
setup=$1 demo=$2 formatlog=$3 damage=$4 out=$5

source "$(dirname "$0")/../../common/x11_session.sh"
require_tools e2e Xvfb xdotool xwd qemu-system-i386

rm -rf "$out"
mkdir -p "$out"
xvfb_pid= app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

dir=$out shot_dir=$out
fail() {
  echo "e2e ($(basename "$dir")): $*" >&2
  [[ -f $dir/setup.log ]] && sed 's/^/  setup: /' "$dir/setup.log" >&2
  exit 1
}

start_xvfb


# start SCENARIO SETUP_EXE: runs a copy of the program (its error log goes
# beside it) with drive A: at SCENARIO/a.img; leaves it on the drive page.
start() {
  dir=$out/$1 shot_dir=$out/$1
  mkdir -p "$dir"
  cp "$2" "$dir/setup.exe"
  TARNWELL_DRIVE_A="$dir/a.img" TARNWELL_FORMAT_LOG="$dir/formatted.log" LD_PRELOAD="$formatlog" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    LSAN_OPTIONS="suppressions=$out/lsan.supp" \
    "$dir/setup.exe" >"$dir/setup.log" 2>&1 &
  app_pid=$!
  main=$(find_window "Tarnwell 1.07") || fail "the wizard window did not appear"
  shot "$main" page1-welcome
  click "$main" 362 336  # Next
  page_shot "$main" page2-drive page1-welcome || fail "Next did not bring up the drive page"
}

finished_page() {  # the job ran through: a page of its own, where Next reads Finish
  page_shot "$main" page4-finished page1-welcome page2-drive &&
    [[ $(region "$dir/page4-finished.png" 325 325 74 22) != $(region "$dir/page1-welcome.png" 325 325 74 22) ]]
}

stop_program() {
  for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

boots() {  # boots IMAGE: qemu starts it and the boot code reports on COM1
  rm -f "$dir/serial.log"
  timeout 60 qemu-system-i386 -drive "file=$1,if=floppy,format=raw" -boot order=a -display none \
    -serial "file:$dir/serial.log" -monitor none -no-reboot -device isa-debug-exit,iobase=0xf4,iosize=0x04 || true
  grep -qx $'Tarnwell Setup disk booted\r' "$dir/serial.log"
}

# succeeds SCENARIO FORMATTED_TRACKS: Next on the drive page runs the job to
# the finished page; the image is the demo floppy and boots.
succeeds() {
  click "$main" 362 336
  for _ in $(seq 600); do
    cmp -s "$dir/a.img" "$demo" && break
    find_window Error 1 >/dev/null && { shot "$(find_window Error 1)" error-box; fail "the job showed an error box"; }
    sleep 0.1
  done
  cmp "$dir/a.img" "$demo" || fail "the written image differs from the demo floppy"
  finished_page || fail "no finished page"
  click "$main" 362 336  # Finish
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && fail "Finish did not end the program"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=
  [[ $status == 0 ]] || fail "setup.exe returned $status"
  local formatted=0
  [[ -f $dir/formatted.log ]] && formatted=$(wc -l <"$dir/formatted.log")
  [[ $formatted == "$1" ]] || fail "$formatted tracks formatted, expected $1"
  boots "$dir/a.img" || fail "qemu did not boot the written disk: $(cat -v "$dir/serial.log" 2>/dev/null)"
  echo "e2e ($(basename "$dir")): demo floppy written ($formatted tracks formatted) and booted"
}

# fails: Next on the drive page shows at least one error box; after OK the
# wizard is back on the drive page and no boot sector was written.
fails() {
  click "$main" 362 336
  local boxes=0 box
  while box=$(find_window Error $(( boxes ? 30 : 300 ))); do
    boxes=$((boxes + 1))
    shot "$box" "error-box-$boxes"
    click_box_button "$box" 1 1  # OK
    sleep 0.3
    (( boxes < 10 )) || fail "error boxes keep coming"
  done
  (( boxes > 0 )) || fail "no error box"
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended after the error"
  # Back on the drive page: its heading (the list below it now names the
  # image file the job made, and the job may have ticked the format box).
  shot "$main" page2-after-error
  [[ $(region "$dir/page2-after-error.png" 165 0 330 70) == $(region "$dir/page2-drive.png" 165 0 330 70) ]] ||
    fail "the wizard is not back on the drive page after the error"
  if [[ -f $dir/a.img ]]; then
    cmp -s -n 512 "$dir/a.img" "$demo" && fail "the boot sector was written although the job failed"
  fi
  [[ -s $dir/setup.err ]] || fail "no error log beside the program"
  click "$main" 448 336  # Close
  if box=$(find_window Confirm 30); then click_box_button "$box" 1 2; fi  # Yes
  stop_program
  echo "e2e ($(basename "$dir")): $boxes error box(es), no disk made"
}

start blank "$setup"
succeeds 160

mkdir -p "$out/bootsector"
{ head -c 512 "$demo"; head -c $((1474560 - 512)) /dev/zero | tr '\0' 'Z'; } >"$out/bootsector/a.img"
start bootsector "$setup"
succeeds 0

"$damage" stream "$setup" "$out/stream.exe" || fail "cannot make the damaged program"
start stream "$out/stream.exe"
fails

"$damage" block "$setup" "$out/block.exe" || fail "cannot make the damaged program"
start block "$out/block.exe"
fails

echo "e2e: passed; screenshots in $out"
