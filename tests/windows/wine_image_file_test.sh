#!/usr/bin/env bash
# wine_image_file_test.sh SETUP_EXE DEMO_FLOPPY WINEPREFIX OUT_DIR
#
# "Image file…" in the Windows program's drive list under Wine, driven by
# keys: the list reached with Tab and stepped with Down to the entry, Wine's
# own Save dialog given a new file's name without extension (the dialog adds
# .img), the file then chosen in the list. Chosen again with an existing
# file: the dialog's own question, No, Escape: the choice stays. Next writes
# the new file, which must equal the packed floppy; drive A: stays as it was.
# Screenshots go to OUT_DIR.
set -euo pipefail
setup=$1 floppy=$2 prefix=$3 out=$4

source "$(dirname "$0")/../common/x11_session.sh"
require_tools "wine image file test" Xvfb xdotool xwd
shot_dir=$out
export WINEPREFIX=$prefix WINEDEBUG=-all
wine=/usr/lib/wine/wine64

rm -rf "$out"
mkdir -p "$out/gotek"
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
  echo "wine image file test: $*" >&2
  [[ -f $out/setup.log ]] && sed 's/^/  setup: /' "$out/setup.log" >&2
  exit 1
}

start_xvfb
head -c 512 "$floppy" >"$out/a.img"
truncate -s 1474560 "$out/a.img"
cp "$out/a.img" "$out/a-before.img"
ln -sfn "$out/a.img" "$prefix/dosdevices/a::"
head -c 1474560 /dev/zero >"$out/old.img"
winpath() { echo "Z:${1//\//\\}"; }  # Wine's drive Z: is the Linux root

"$wine" "$out/setup.exe" >"$out/setup.log" 2>&1 &
app_pid=$!
main=$(find_window "Tarnwell 1.07" 300) || fail "the wizard window did not appear"
focus() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null || true; }
focus "$main"
xdotool key Return  # Next
page_shot "$main" drive-page page1 2>/dev/null || sleep 1
shot "$main" drive-page

dialog_gone() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Image file$' >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "the Save dialog stayed"
}
name_field() {  # name_field TEXT: the dialog's file name replaced by TEXT
  xdotool key End
  for _ in $(seq 40); do xdotool key BackSpace; done
  xdotool type --delay 20 "$1"
}

# From Next: Tab to Close, Tab to the list; Down to B:, Down to the entry.
focus "$main"
xdotool key Tab Tab Down Down
dialog=$(find_window "Image file" 300) || fail "the entry did not bring up the Save dialog"
focus "$dialog"
sleep 1
shot "$dialog" save-dialog
name_field "$(winpath "$out/gotek/tarnwell")"
xdotool key Return
dialog_gone
sleep 0.5
shot "$main" drive-page-file-chosen
[[ -e $out/gotek/tarnwell.img ]] && fail "choosing the file made it"

# An existing file: the dialog asks itself; No, then Escape keeps the choice.
focus "$main"
xdotool key Down
dialog=$(find_window "Image file" 300) || fail "the entry did not bring up the Save dialog again"
focus "$dialog"
sleep 1
name_field "$(winpath "$out/old.img")"
xdotool key Return
sleep 1
# Wine's dialog asks in a box captioned as the dialog itself.
question=
for _ in $(seq 100); do
  question=$(xdotool search --onlyvisible --name '^Image file$' 2>/dev/null | grep -vx "$dialog" | head -n1 || true)
  [[ -n $question ]] && break
  sleep 0.1
done
[[ -n $question ]] || fail "an existing file was taken without a question"
sleep 2  # Wine paints the box a while after it maps it
xwd -root -silent | "$convert" xwd:- "$out/replace-question.png"
focus "$question"
xdotool key n
sleep 0.5
focus "$dialog"
xdotool key Escape
dialog_gone
sleep 0.5
shot "$main" drive-page-after-cancel  # the choice stays: Next writes the new file, not this one

focus "$main"
xdotool key alt+n  # Next: the job
for _ in $(seq 600); do
  [[ -s $out/gotek/tarnwell.img ]] && cmp -s "$out/gotek/tarnwell.img" "$floppy" && break
  xdotool search --onlyvisible --name '^Error$' >/dev/null 2>&1 && { shot "$(find_window Error 1)" error; fail "the job showed an error box"; }
  sleep 0.1
done
cmp "$out/gotek/tarnwell.img" "$floppy" || fail "the file written differs from the packed floppy"
cmp "$out/a.img" "$out/a-before.img" || fail "drive A: was written"
cmp -s "$out/old.img" <(head -c 1474560 /dev/zero) || fail "the file kept was changed"
sleep 0.5
shot "$main" finished
focus "$main"
xdotool key Return  # Finish
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "Finish did not end the program"
app_pid=
echo "wine image file test: passed; screenshots in $out"
