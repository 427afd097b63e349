#!/usr/bin/env bash
# image_file_window_test.sh SETUP_EXE MAKE_WINDOW_SETUP OUT_DIR
#
# "Image file…" in the window's drive list, driven by keys under Xvfb: the
# list opened with Space, the entry chosen with Down and Return, the file
# chooser's name field given a new file in a folder of its own; the file
# then stands in the list. Chosen again with an existing file: the question
# before it is replaced, No, and the chooser cancelled with Escape. Next
# writes the new file, which must equal the packed image, and drive A:
# stays untouched. Screenshots of each step go to OUT_DIR.
set -euo pipefail
setup=$1 maker=$2 out=$3

source "$(dirname "$0")/../../common/x11_session.sh"
require_tools "image file window test" Xvfb xdotool xwd
shot_dir=$out

rm -rf "$out"
mkdir -p "$out/home" "$out/gotek"
"$maker" "$setup" "$out"
cp "$out/a.img" "$out/a-before.img"
head -c 1474560 /dev/zero >"$out/old.img"

xvfb_pid= app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
fail() {
  echo "image file window test: $*" >&2
  [[ -f $out/setup.log ]] && sed 's/^/  setup: /' "$out/setup.log" >&2
  exit 1
}

start_xvfb
(cd "$out" && HOME="$out/home" TARNWELL_DRIVE_A="$out/a.img" TARNWELL_DRIVE_B="$out/b.img" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" LSAN_OPTIONS="suppressions=$out/lsan.supp" \
  "$out/setup.exe" >"$out/setup.log" 2>&1) &
app_pid=$!

main=$(find_window "Tarnwell 1.07") || fail "the wizard window did not appear"
shot "$main" welcome
xdotool windowfocus --sync "$main"
xdotool key Return  # Next
page_shot "$main" drive-page welcome || fail "Next did not bring up the drive page"

# The chooser: no window manager here, so the keys go where the focus is put.
choose_image_file() {  # choose_image_file DOWNS [KEYS...]: KEYS reach the list, Space opens it, and the entry DOWNS below the chosen one is taken
  local downs=$1
  shift
  xdotool windowfocus --sync "$main"
  [[ $# == 0 ]] || xdotool key "$@"
  xdotool key space
  sleep 0.3
  for ((i = 0; i < downs; i++)); do xdotool key Down; done
  xdotool key Return
  chooser=$(find_window "Image file") || fail "no file chooser came"
  xdotool windowfocus --sync "$chooser"
  sleep 0.3
}
choose_image_file 2 Tab Tab  # from Next, past Close, to the list
shot "$chooser" chooser
xdotool key ctrl+a
xdotool type --delay 10 "$out/gotek/tarnwell"
xdotool key Return
for _ in $(seq 50); do find_window "Image file" 1 >/dev/null || break; sleep 0.1; done
find_window "Image file" 1 >/dev/null && fail "the chooser stayed"
shot "$main" drive-page-file-chosen
[[ $(region "$out/drive-page-file-chosen.png" 179 147 301 21) != $(region "$out/drive-page.png" 179 147 301 21) ]] ||
  fail "the list shows the same entry after a file was chosen"
[[ -e $out/gotek/tarnwell.img ]] && fail "choosing the file made it"

# An existing file asks first; No goes back to the chooser, Escape there
# keeps the file chosen before.
choose_image_file 1  # the list keeps the focus
xdotool key ctrl+a
xdotool type --delay 10 "$out/old.img"
xdotool key Return
box=$(find_window "Confirm Save As") || fail "an existing file was taken without a question"
shot "$box" replace-question
xdotool windowfocus --sync "$box"
xdotool key n
chooser=$(find_window "Image file") || fail "No did not go back to the chooser"
xdotool windowfocus --sync "$chooser"
xdotool key Escape
for _ in $(seq 50); do find_window "Image file" 1 >/dev/null || break; sleep 0.1; done
shot "$main" drive-page-after-cancel
[[ $(region "$out/drive-page-after-cancel.png" 179 147 301 21) == $(region "$out/drive-page-file-chosen.png" 179 147 301 21) ]] ||
  fail "a cancel changed the choice"

xdotool windowfocus --sync "$main"
xdotool key alt+n  # Next: the job
for _ in $(seq 300); do
  [[ -s $out/gotek/tarnwell.img ]] && cmp -s -n 512 "$out/gotek/tarnwell.img" "$out/expected.img" && break
  find_window "Error" 1 >/dev/null && { shot "$(find_window Error 1)" error; fail "the job showed an error box"; }
  sleep 0.1
done
page_shot "$main" finished drive-page || fail "the finished page did not come"
cmp "$out/gotek/tarnwell.img" "$out/expected.img" || fail "the file written differs from the packed image"
cmp "$out/a.img" "$out/a-before.img" || fail "drive A: was written"
cmp -s "$out/old.img" <(head -c 1474560 /dev/zero) || fail "the file kept was changed"
xdotool windowfocus --sync "$main"
xdotool key Return  # Finish
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "Finish did not end the program"
echo "image file window test: passed; screenshots in $out"
