#!/usr/bin/env bash
# scale_window_test.sh SETUP_EXE MAKE_WINDOW_SETUP OUT_DIR
#
# The window at the desktop's scale: on a 3840 x 2160 screen whose X
# resources say Xft.dpi 192 the wizard and its boxes are twice as large as on
# a 96 dpi screen, and the same picture (the 2x screenshot brought down to
# half its size matches the 1x one, so nothing is clipped or out of place);
# TARNWELL_SCALE chooses a scale of its own. Screenshots stay in OUT_DIR.
set -euo pipefail
setup=$1 maker=$2 out=$3

source "$(dirname "$0")/../../common/x11_session.sh"
require_tools "scale test" Xvfb xdotool xwd xrdb
shot_dir=$out

rm -rf "$out"
mkdir -p "$out"
"$maker" "$setup" "$out"

xvfb_pid= app_pid=
stop_all() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  app_pid= xvfb_pid=
}
trap stop_all EXIT

fail() {
  echo "scale test: $*" >&2
  [[ -f $out/setup.log ]] && sed 's/^/  setup: /' "$out/setup.log" >&2
  exit 1
}

# run_at NAME SCREEN XFT_DPI [VAR=VALUE...]: starts the wizard on a new
# Xvfb, saves NAME.png of the window and NAME-box.png of the exit question,
# and sets window_size and box_size ("W H").
run_at() {
  local name=$1 screen=$2 dpi=$3
  shift 3
  stop_all
  start_xvfb "$screen"
  [[ -n $dpi ]] && echo "Xft.dpi: $dpi" | xrdb -merge
  rm -f "$out/a.img"
  env "$@" TARNWELL_DRIVE_A="$out/a.img" LSAN_OPTIONS="suppressions=$out/lsan.supp" "$out/setup.exe" \
    >"$out/setup.log" 2>&1 &
  app_pid=$!
  shoot_sizes "$name"
}


run_at one 1024x768 ""
read -r w1 h1 <<<"$window_size"
read -r bw1 bh1 <<<"$box_size"
[[ "$w1 $h1" == "496 356" ]] || fail "at 96 dpi the window is $w1 x $h1, not 496 x 356"
heading1=$(text_height "$out/one.png" 170 10 310 60)

run_at two 3840x2160 192
read -r w2 h2 <<<"$window_size"
read -r bw2 bh2 <<<"$box_size"
[[ "$w2 $h2" == "992 712" ]] || fail "at Xft.dpi 192 the window is $w2 x $h2, not 992 x 712"
# Text is measured in the font's own pixels, which do not scale exactly.
(( bw2 * 100 >= bw1 * 190 && bw2 * 100 <= bw1 * 210 && bh2 * 100 >= bh1 * 190 && bh2 * 100 <= bh1 * 210 )) ||
  fail "at Xft.dpi 192 the exit question is $bw2 x $bh2, at 96 dpi $bw1 x $bh1"
heading2=$(text_height "$out/two.png" 340 20 620 120)
(( heading2 * 10 >= heading1 * 18 && heading2 * 10 <= heading1 * 22 )) ||
  fail "the heading's text is $heading2 pixels high at 2x, $heading1 at 1x"
# Brought down to 1x, the large window shows what the small one shows: the
# text side and the buttons, blurred so that the font's own rounding at
# each size does not count (a layout off by a few pixels does).
"$convert" "$out/one.png" -crop 331x356+165+0 +repage -colorspace gray -blur 0x3 "$out/one-text.png"
"$convert" "$out/two.png" -crop 662x712+330+0 +repage -colorspace gray -blur 0x6 -resize 50% "$out/two-text.png"
difference=$(compare -metric RMSE "$out/one-text.png" "$out/two-text.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true)
awk -v d="$difference" 'BEGIN { exit !(d + 0 < 0.04) }' ||
  fail "the 2x window brought down to 1x differs from the 1x window (RMSE $difference)"

# The user's own choice wins over the X resources.
run_at chosen 3840x2160 192 TARNWELL_SCALE=1.5
[[ $window_size == "744 534" ]] || fail "with TARNWELL_SCALE=1.5 the window is $window_size, not 744 534"

# Without Xft.dpi, GDK_SCALE says it.
run_at gdk 3840x2160 "" GDK_SCALE=2
[[ $window_size == "992 712" ]] || fail "with GDK_SCALE=2 the window is $window_size, not 992 712"

echo "scale test: 1x $w1 x $h1, 2x $w2 x $h2 (heading $heading1 -> $heading2 px, RMSE $difference), 1.5x $window_size"
