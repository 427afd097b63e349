#!/usr/bin/env bash
# wine_scale_test.sh SETUP_EXE WINEPREFIX OUT_DIR
#
# The Windows program at the monitor's dpi: with Wine's dpi at 96 the form is
# 496 x 356, at 192 (as on a 4K screen at 200 %) it is laid out twice as
# large, its heading's text twice as high; the exit question follows the same
# scale. The prefix's dpi is put back as it was. Screenshots go to OUT_DIR.
set -euo pipefail
setup=$1 prefix=$2 out=$3

source "$(dirname "$0")/../common/x11_session.sh"
require_tools "wine scale test" Xvfb xdotool xwd
shot_dir=$out
export WINEPREFIX=$prefix WINEDEBUG=-all
wine=/usr/lib/wine/wine64
key='HKCU\Control Panel\Desktop'

rm -rf "$out"
mkdir -p "$out"
cp "$setup" "$out/setup.exe"
head -c 1474560 /dev/zero >"$out/a.img"

before=$("$wine" reg query "$key" /v LogPixels 2>/dev/null | awk '/LogPixels/ { print $3 }' || true)
xvfb_pid= app_pid=
stop_program() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $app_pid ]] && wait "$app_pid" 2>/dev/null || true
  app_pid=
}
cleanup() {
  stop_program
  if [[ -n $before ]]; then
    "$wine" reg add "$key" /v LogPixels /t REG_DWORD /d "$((before))" /f >/dev/null 2>&1 || true
  else
    "$wine" reg delete "$key" /v LogPixels /f >/dev/null 2>&1 || true
  fi
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -f "$prefix/dosdevices/a::"
  wait 2>/dev/null || true
}
trap cleanup EXIT

fail() {
  echo "wine scale test: $*" >&2
  [[ -f $out/setup.log ]] && sed 's/^/  setup: /' "$out/setup.log" >&2
  exit 1
}

start_xvfb 3840x2160
ln -sfn "$out/a.img" "$prefix/dosdevices/a::"


# run_at DPI NAME: the form and its exit question at that dpi; sets
# window_size and box_size ("W H").
run_at() {
  local dpi=$1 name=$2
  "$wine" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 || fail "could not set the dpi"
  "$wine" "$out/setup.exe" >"$out/setup.log" 2>&1 &
  app_pid=$!
  shoot_sizes "$name"
  stop_program
}

run_at 96 one
read -r bw1 bh1 <<<"$box_size"
[[ $window_size == "496 356" ]] || fail "at 96 dpi the form is $window_size, not 496 356"
heading1=$(text_height "$out/one.png" 170 10 310 60)

run_at 192 two
read -r bw2 bh2 <<<"$box_size"
[[ $window_size == "992 712" ]] || fail "at 192 dpi the form is $window_size, not 992 712"
heading2=$(text_height "$out/two.png" 340 20 620 120)
(( heading2 * 10 >= heading1 * 18 && heading2 * 10 <= heading1 * 22 )) ||
  fail "the heading's text is $heading2 pixels high at 192 dpi, $heading1 at 96"
(( bw2 * 10 >= bw1 * 15 && bh2 * 10 >= bh1 * 15 )) ||
  fail "the exit question is $bw2 x $bh2 at 192 dpi, $bw1 x $bh1 at 96"
echo "wine scale test: 96 dpi 496 x 356, 192 dpi $window_size (heading $heading1 -> $heading2 px, box $bw1 x $bh1 -> $bw2 x $bh2)"
