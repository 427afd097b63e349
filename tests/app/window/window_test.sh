#!/usr/bin/env bash
# window_test.sh SETUP_EXE MAKE_WINDOW_SETUP SLOW_DRIVE_SO OUT_DIR [LAUNCHER]
#
# Runs the real program under its own Xvfb with drive A: on an image file:
# Next, Next, waits for the finished page, Finish; then checks the written
# image. On the way: Close on page 1 answered No, and a stop question in the
# middle of the job answered No (track writes are slowed down so that the
# job lasts a few seconds). Saves a screenshot of every page and of both
# question boxes in OUT_DIR. A LAUNCHER, when given, starts the program (its
# path is the argument), e.g. on another root.
set -euo pipefail
setup=$1 maker=$2 slow=$3 out=$4 launcher=${5:-}

source "$(dirname "$0")/../../common/x11_session.sh"
require_tools "window test" Xvfb xdotool xwd
shot_dir=$out

rm -rf "$out"
mkdir -p "$out"
"$maker" "$setup" "$out"

xvfb_pid= app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

fail() {
  echo "window test: $*" >&2
  [[ -f $out/setup.log ]] && sed 's/^/  setup: /' "$out/setup.log" >&2
  exit 1
}

start_xvfb

# A sanitizer build of the program must accept the preloaded library.
TARNWELL_DRIVE_A="$out/a.img" LD_PRELOAD="$slow" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
  LSAN_OPTIONS="suppressions=$out/lsan.supp" \
  ${launcher:+"$launcher"} "$out/setup.exe" >"$out/setup.log" 2>&1 &
app_pid=$!


main=$(find_window "Tarnwell 1.07") || fail "the wizard window did not appear"
read -r width height < <(size_of "$main")
[[ $width == 496 && $height == 356 ]] || fail "the window is ${width}x${height}, not 496x356"
shot "$main" page1-welcome

# Close asks first; No keeps the wizard.
click "$main" 448 336
box=$(find_window "Confirm") || fail "Close did not ask"
shot "$box" page1-exit-question
click_box_button "$box" 2 2
for _ in $(seq 50); do
  xdotool search --onlyvisible --name '^Confirm$' >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --onlyvisible --name '^Confirm$' >/dev/null 2>&1 && fail "the question box stayed"
kill -0 "$app_pid" 2>/dev/null || fail "No ended the program"

click "$main" 362 336  # Next
shot "$main" page2-drive

# Next runs the job. A few cylinders in: the progress page with a blue bar,
# then Close asks whether to stop; No lets the job go on.
click "$main" 362 336
cylinder_written() {  # cylinder_written C: cylinder C of the drive holds the image's bytes
  cmp -s <(dd if="$out/a.img" bs=18432 skip="$1" count=1 2>/dev/null) \
         <(dd if="$out/expected.img" bs=18432 skip="$1" count=1 2>/dev/null)
}
for _ in $(seq 300); do cylinder_written 10 && break; sleep 0.05; done
cylinder_written 10 || fail "the job did not get to cylinder 10"
cylinder_written 79 && fail "the job ended too soon to be watched"
shot "$main" page3-progress
blue=$("$convert" "$out/page3-progress.png" -crop 299x16+180+95 +repage txt:- | grep -c '#0000FF' || true)
(( blue > 0 )) || fail "the progress bar shows no blue"
click "$main" 448 336  # Close
box=$(find_window "Confirm") || fail "Close during the job did not ask"
shot "$box" page3-stop-question
click_box_button "$box" 2 2

# The finished page: the boot sector is written last, and Next reads Finish.
for _ in $(seq 300); do
  cmp -s -n 512 "$out/a.img" "$out/expected.img" && break
  xdotool search --onlyvisible --name '^Error$' >/dev/null 2>&1 && fail "the job showed an error box"
  sleep 0.1
done
finish_shown() {  # Next reads Finish and Close is disabled: both buttons look other than on page 1
  [[ $(region "$out/page4-finished.png" 325 325 74 22) != $(region "$out/page1-welcome.png" 325 325 74 22) &&
     $(region "$out/page4-finished.png" 411 325 74 22) != $(region "$out/page1-welcome.png" 411 325 74 22) ]]
}
for _ in $(seq 20); do
  shot "$main" page4-finished
  finish_shown && break
done
finish_shown || fail "the finished page did not come: no Finish, or Close still enabled"
cmp "$out/a.img" "$out/expected.img" || fail "the written image differs from the packed one"

click "$main" 362 336  # Finish
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "Finish did not end the program"
status=0
wait "$app_pid" || status=$?
app_pid=
[[ $status == 0 ]] || fail "setup.exe returned $status"
echo "window test: passed; screenshots in $out"
