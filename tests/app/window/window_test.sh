#!/usr/bin/env bash
# window_test.sh SETUP_EXE MAKE_WINDOW_SETUP OUT_DIR
#
# Runs the real program under its own Xvfb with drive A: on an image file:
# Next, Next, waits for the finished page, Finish; then checks the written
# image. Saves a screenshot of every page (and of a question box) in OUT_DIR.
set -euo pipefail
setup=$1 maker=$2 out=$3

for tool in Xvfb xdotool xwd; do
  command -v "$tool" >/dev/null || { echo "window test: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
convert=/usr/bin/convert
[[ -x $convert ]] || convert=$(command -v convert) || { echo "window test: ImageMagick is missing" >&2; exit 1; }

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

# Xvfb picks a free display itself and tells its number.
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$out/display" 2>"$out/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $out/display ]] && break; sleep 0.1; done
[[ -s $out/display ]] || fail "Xvfb did not start"
export DISPLAY=:$(tr -d '\n' <"$out/display")

TARNWELL_DRIVE_A="$out/a.img" "$out/setup.exe" >"$out/setup.log" 2>&1 &
app_pid=$!

find_window() {  # find_window NAME: the id of the visible window with that exact name
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)
    [[ -n $id ]] && { echo "$id"; return 0; }
    kill -0 "$app_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
shot() {  # shot WINDOW NAME
  sleep 0.3  # let the window draw
  xwd -id "$1" -silent | "$convert" xwd:- "$out/$2.png"
}
click() {  # click WINDOW X Y, in window coordinates
  xdotool mousemove --window "$1" "$2" "$3" click 1
}
region() {  # region PNG X Y W H: a digest of the pixels of a rectangle
  "$convert" "$1" -crop "$4x$5+$2+$3" +repage rgb:- | md5sum | cut -d' ' -f1
}

main=$(find_window "Tarnwell 1.07") || fail "the wizard window did not appear"
read -r width height < <(xdotool getwindowgeometry "$main" | awk '/Geometry/ { split($2, s, "x"); print s[1], s[2] }')
[[ $width == 496 && $height == 356 ]] || fail "the window is ${width}x${height}, not 496x356"
shot "$main" page1-welcome

# Close asks first; No keeps the wizard.
click "$main" 448 336
box=$(find_window "Confirm") || fail "Close did not ask"
shot "$box" page1-exit-question
xdotool key --window "$box" Tab Return
sleep 0.3
xdotool search --onlyvisible --name '^Confirm$' >/dev/null 2>&1 && fail "the question box stayed"
kill -0 "$app_pid" 2>/dev/null || fail "No ended the program"

click "$main" 362 336  # Next
shot "$main" page2-drive

# Next runs the job; screenshots while it runs catch the progress page.
click "$main" 362 336
for i in $(seq -w 1 40); do
  xwd -id "$main" -silent >"$out/progress-$i.xwd" 2>/dev/null || true
  cmp -s -n 512 "$out/a.img" "$out/expected.img" && break
  xdotool search --onlyvisible --name '^Error$' >/dev/null 2>&1 && break
done
for f in "$out"/progress-*.xwd; do
  [[ -s $f ]] && "$convert" "xwd:$f" "${f%.xwd}.png" 2>/dev/null || true
  rm -f "$f"
done

# The finished page: the boot sector is written last, and Next reads Finish.
for _ in $(seq 300); do
  cmp -s -n 512 "$out/a.img" "$out/expected.img" && break
  xdotool search --onlyvisible --name '^Error$' >/dev/null 2>&1 && fail "the job showed an error box"
  sleep 0.1
done
shot "$main" page4-finished
[[ $(region "$out/page4-finished.png" 325 325 74 22) != $(region "$out/page1-welcome.png" 325 325 74 22) ]] ||
  fail "Next did not turn into Finish"
[[ $(region "$out/page4-finished.png" 411 325 74 22) != $(region "$out/page1-welcome.png" 411 325 74 22) ]] ||
  fail "Close is not disabled on the finished page"
cmp "$out/a.img" "$out/expected.img" || fail "the written image differs from the packed one"

click "$main" 362 336  # Finish
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "Finish did not end the program"
status=0
wait "$app_pid" || status=$?
app_pid=
[[ $status == 0 ]] || fail "setup.exe returned $status"
echo "window test: passed; screenshots in $out"
