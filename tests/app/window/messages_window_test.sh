#!/usr/bin/env bash
# messages_window_test.sh SETUP_EXE MAKE_WINDOW_SETUP SLOW_DRIVE_SO FAILING_DRIVE_SO OUT_DIR
#
# What the window says when something is wrong, under its own Xvfb: a drive
# that would be refused is marked in the list and Next shows why before any
# job starts; a track write that fails names its cylinder and head; after a
# stopped or failed job the drive page says the disk has no boot sector; the
# finished page names the image file written. Saves a screenshot of each in
# OUT_DIR.
set -euo pipefail
setup=$1 maker=$2 slow=$3 failing=$4 out=$5

source "$(dirname "$0")/../../common/x11_session.sh"
require_tools "messages window test" Xvfb xdotool xwd
shot_dir=$out

rm -rf "$out"
mkdir -p "$out"

xvfb_pid= app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
fail() {
  echo "messages window test: $*" >&2
  [[ -f $out/setup.log ]] && sed 's/^/  setup: /' "$out/setup.log" >&2
  exit 1
}

start_xvfb

# start_setup DRIVE_A [ENV...]: the program with drive A: on that path.
start_setup() {
  local drive=$1
  shift
  env TARNWELL_DRIVE_A="$drive" XDG_STATE_HOME="$out/state" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    LSAN_OPTIONS="suppressions=$out/lsan.supp" "$@" "$out/setup.exe" >"$out/setup.log" 2>&1 &
  app_pid=$!
  main=$(find_window "Tarnwell 1.07") || fail "the wizard window did not appear"
}
# box_text: the text of the open "Error" box is what the program wrote to the log it keeps for tests: none here,
# so the screenshot is looked at; this only waits for the box.
wait_box() { find_window "$1" || fail "no box \"$1\""; }
gone() {
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "the box \"$1\" stayed"
}
close_program() {
  click "$main" 448 336  # Close
  local box
  box=$(wait_box Confirm)
  click_box_button "$box" 1 2  # Yes
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && fail "the program did not end"
  wait "$app_pid" || fail "setup.exe returned $?"
  app_pid=
}
# Next from the welcome page, and NAME saved once the drive page shows.
to_drive_page() {
  shot "$main" welcome
  click "$main" 362 336
  page_shot "$main" "$1" welcome || fail "Next did not bring up the drive page"
}
# The drive page's status line, below the check box.
status_line() { region "$1" 179 198 300 16; }

# 1. A folder as drive A:: marked in the list; Next shows the refusal and
#    stays on the drive page.
#    The folder's long path breaks over lines: the box stays about 70
#    characters wide, centred over the wizard.
deep="$out/a-folder-with-a-rather-long-name-for-floppy-images/and-another-level-below-it/adir"
mkdir -p "$deep"
"$maker" "$setup" "$out"
start_setup "$deep"
to_drive_page refused-drive-page
click "$main" 362 336  # Next
box=$(wait_box Error)
shot "$box" refused-open-box
read -r box_w _ < <(size_of "$box")
(( box_w <= 520 )) || fail "the box with a long path is $box_w pixels wide"
centre_x() { xdotool getwindowgeometry "$1" | awk '/Position/ { split($2, p, ","); x = p[1] } /Geometry/ { split($2, s, "x"); print x + s[1] / 2 }'; }
main_centre=$(centre_x "$main") box_centre=$(centre_x "$box")
awk -v a="$main_centre" -v b="$box_centre" 'BEGIN { d = a - b; exit !(d <= 3 && d >= -3) }' ||
  fail "the box is centred at x $box_centre, the wizard at $main_centre"
click_box_button "$box" 1 1
gone Error
page_like "$main" refused-back-on-drive-page refused-drive-page || fail "the drive page did not stay"
blank=$(status_line "$out/refused-back-on-drive-page.png")
close_program

# 2. A stop during the job: the drive page says the disk has no boot sector.
"$maker" "$setup" "$out"
start_setup "$out/a.img" LD_PRELOAD="$slow"
to_drive_page drive-page
click "$main" 362 336
cylinder_written() {
  cmp -s <(dd if="$out/a.img" bs=18432 skip="$1" count=1 2>/dev/null) \
    <(dd if="$out/expected.img" bs=18432 skip="$1" count=1 2>/dev/null)
}
for _ in $(seq 300); do cylinder_written 5 && break; sleep 0.05; done
cylinder_written 5 || fail "the job did not get to cylinder 5"
click "$main" 448 336  # Close: stop?
box=$(wait_box Confirm)
click_box_button "$box" 1 2  # Yes
gone Confirm
sleep 1
page_like "$main" stopped-drive-page drive-page || fail "the drive page did not come back after the stop"
[[ $(status_line "$out/stopped-drive-page.png") != "$blank" ]] || fail "no status line after the stop"
close_program

# 3. A track write that fails: the box names the place; the status line.
"$maker" "$setup" "$out"
start_setup "$out/a.img" LD_PRELOAD="$failing" TARNWELL_TEST_FAIL_WRITE=24
to_drive_page drive-page
click "$main" 362 336
box=$(wait_box Error)
shot "$box" write-error-box
click_box_button "$box" 1 1
gone Error
page_like "$main" failed-drive-page drive-page || fail "the drive page did not come back after the failure"
[[ $(status_line "$out/failed-drive-page.png") != "$blank" ]] || fail "no status line after the failure"
close_program

# 4. The whole disk: the finished page names the file.
"$maker" "$setup" "$out"
start_setup "$out/a.img"
to_drive_page drive-page
click "$main" 362 336
for _ in $(seq 300); do
  cmp -s "$out/a.img" "$out/expected.img" && break
  sleep 0.1
done
sleep 1
page_shot "$main" finished-page-names-the-file drive-page || fail "the finished page did not come"
cmp -s "$out/a.img" "$out/expected.img" || fail "the disk was not written"
click "$main" 362 336  # Finish
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid" || fail "setup.exe returned $?"
app_pid=
echo "messages window test: passed; screenshots in $out"
