#!/usr/bin/env bash
# window_test.sh SETUP_EXE MAKE_WINDOW_SETUP SLOW_DRIVE_SO OUT_DIR [LAUNCHER]
#
# Runs the real program under its own Xvfb with drive A: on an image file:
# Next, Next, waits for the finished page, Finish; then checks the written
# image. On the way: Close on page 1 answered No, and a stop question in the
# middle of the job answered No (track writes are slowed down so that the
# job lasts a few seconds). Then a second run driven by Enter alone, four
# times, which must still write the whole disk. Saves a screenshot of every
# page and of both question boxes in OUT_DIR. A LAUNCHER, when given, starts
# the program (its path is the argument), e.g. on another root.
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

# An opener that fails, as xdg-open does on a machine without a browser.
mkdir -p "$out/bin"
printf '#!/bin/sh\necho "$1" >> "%s/opened"\nexit 3\n' "$out" >"$out/bin/xdg-open"
chmod +x "$out/bin/xdg-open"

start_setup() {
  # A sanitizer build of the program must accept the preloaded library.
  PATH="$out/bin:$PATH" TARNWELL_DRIVE_A="$out/a.img" LD_PRELOAD="$slow" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    LSAN_OPTIONS="suppressions=$out/lsan.supp" \
    ${launcher:+"$launcher"} "$out/setup.exe" >"$out/setup.log" 2>&1 &
  app_pid=$!
}
# wait_end: the program ends with status 0.
wait_end() {
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && fail "$1 did not end the program"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=
  [[ $status == 0 ]] || fail "setup.exe returned $status"
}

start_setup


main=$(find_window "Tarnwell 1.07") || fail "the wizard window did not appear"
read -r width height < <(size_of "$main")
[[ $width == 496 && $height == 356 ]] || fail "the window is ${width}x${height}, not 496x356"
shot "$main" page1-welcome

# What the window manager is told: the program's own class, a fixed size,
# and only moving and closing (no minimise, maximise or resize).
props=$(xprop -id "$main" WM_CLASS _MOTIF_WM_HINTS WM_NORMAL_HINTS)
grep -qF '"Tarnwell"' <<<"$props" || fail "window class: $props"
grep -qF '_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x24, 0x1a, 0x0, 0x0' <<<"$props" || fail "border hints: $props"
grep -qF 'minimum size: 496 by 356' <<<"$props" && grep -qF 'maximum size: 496 by 356' <<<"$props" ||
  fail "size hints: $props"

# A link whose opener fails shows the address in a box (captioned like the
# window), as the terminal does.
click "$main" 200 272  # the web-site link
for _ in $(seq 100); do
  (( $(xdotool search --onlyvisible --name '^Tarnwell 1.07$' 2>/dev/null | wc -l) >= 2 )) && break
  sleep 0.1
done
box=$(xdotool search --onlyvisible --name '^Tarnwell 1.07$' 2>/dev/null | grep -vx "$main" | head -n1 || true)
[[ -n $box ]] || fail "a failed opener showed no box"
shot "$box" page1-unopened-address
click_box_button "$box" 1 1
for _ in $(seq 50); do
  (( $(xdotool search --onlyvisible --name '^Tarnwell 1.07$' 2>/dev/null | wc -l) < 2 )) && break
  sleep 0.1
done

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
page_shot "$main" page2-drive page1-welcome || fail "Next did not bring up the drive page"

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
finish_shown() {  # a heading of its own, Next reads Finish and Close is disabled: both buttons look other than on page 1
  [[ $(page_heading page4-finished) != $(page_heading page3-progress) &&
     $(page_heading page4-finished) != $(page_heading page2-drive) &&
     $(region "$out/page4-finished.png" 325 325 74 22) != $(region "$out/page1-welcome.png" 325 325 74 22) &&
     $(region "$out/page4-finished.png" 411 325 74 22) != $(region "$out/page1-welcome.png" 411 325 74 22) ]]
}
for _ in $(seq 20); do
  shot "$main" page4-finished
  finish_shown && break
done
finish_shown || fail "the finished page did not come: no Finish, or Close still enabled"
cmp "$out/a.img" "$out/expected.img" || fail "the written image differs from the packed one"

click "$main" 362 336  # Finish
wait_end "Finish"

# Enter four times from the welcome page: Next, Next (the job starts and
# disables Next), then two presses while the job runs. The focus must not
# pass from the disabled Next to Close, whose question would take the fourth
# Enter as its preselected Yes and stop the job.
"$maker" "$setup" "$out"  # a fresh drive
start_setup
main=$(find_window "Tarnwell 1.07") || fail "the wizard window did not appear again"
xdotool windowfocus --sync "$main" 2>/dev/null || click "$main" 100 100
xdotool key --delay 150 Return Return Return Return
for _ in $(seq 300); do
  cmp -s -n 512 "$out/a.img" "$out/expected.img" && break
  find_window "Confirm" 1 >/dev/null && { shot "$(find_window Confirm 1)" enter4-question; fail "Enter during the job asked a question"; }
  xdotool search --onlyvisible --name '^Error$' >/dev/null 2>&1 && fail "the job showed an error box"
  sleep 0.1
done
for _ in $(seq 20); do
  shot "$main" enter4-finished
  [[ $(region "$out/enter4-finished.png" 325 325 74 22) == $(region "$out/page4-finished.png" 325 325 74 22) ]] && break
done
[[ $(region "$out/enter4-finished.png" 325 325 74 22) == $(region "$out/page4-finished.png" 325 325 74 22) ]] ||
  fail "Enter x4 did not reach the finished page"
cmp "$out/a.img" "$out/expected.img" || fail "Enter x4: the written image differs from the packed one"
xdotool key Return  # Finish has the focus
wait_end "Enter on Finish"
echo "window test: passed; screenshots in $out"
