# Shared by the window tests: a private Xvfb and small xdotool helpers.
# Source it, set $out (a scratch folder), $shot_dir (where screenshots go) and
# $app_pid (the program under test, once started).

# require_tools TEST TOOL...: fails with a clear message when a tool is missing.
require_tools() {
  local test=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$test: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
  done
  convert=/usr/bin/convert
  [[ -x $convert ]] || convert=$(command -v convert) || { echo "$test: ImageMagick is missing" >&2; exit 1; }
}

# start_xvfb: Xvfb picks a free display itself and tells its number (and does
# not reset when its last client goes, which would refuse the next one); sets
# DISPLAY and xvfb_pid, and writes $out/lsan.supp for a sanitizer build (the X
# and font libraries keep their caches until exit, which is no leak of ours).
start_xvfb() {  # start_xvfb [WIDTHxHEIGHT]: 1024x768 unless given
  Xvfb -displayfd 9 -screen 0 "${1:-1024x768}x24" -nolisten tcp -noreset 9>"$out/display" 2>"$out/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -s $out/display ]] && break; sleep 0.1; done
  [[ -s $out/display ]] || fail "Xvfb did not start"
  export DISPLAY=:$(tr -d '\n' <"$out/display")
  printf 'leak:libX11\nleak:libxcb\nleak:libfontconfig\nleak:libXft\nleak:libfltk\nleak:libfreetype\n' >"$out/lsan.supp"
}

find_window() {  # find_window NAME [TRIES]: the id of the visible window with exactly that name
  local id
  for _ in $(seq "${2:-100}"); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)
    [[ -n $id ]] && { echo "$id"; return 0; }
    [[ -n ${app_pid:-} ]] && ! kill -0 "$app_pid" 2>/dev/null && return 1
    sleep 0.1
  done
  return 1
}
shot() {  # shot WINDOW NAME: saves $shot_dir/NAME.png
  sleep 0.3  # let the window draw
  xwd -id "$1" -silent | "$convert" xwd:- "$shot_dir/$2.png"
}
click() {  # click WINDOW X Y, in window coordinates
  xdotool mousemove --window "$1" "$2" "$3" click 1
}
size_of() {  # size_of WINDOW: "WIDTH HEIGHT"
  xdotool getwindowgeometry "$1" | awk '/Geometry/ { split($2, s, "x"); print s[1], s[2] }'
}
click_box_button() {  # click_box_button BOX N COUNT: button N (1-based) of COUNT centred at the bottom of a box
  local w h
  read -r w h < <(size_of "$1")
  click "$1" $(( (w - (75 * $3 + 6 * ($3 - 1))) / 2 + 81 * ($2 - 1) + 37 )) $(( h - 25 ))
}
region() {  # region PNG X Y W H: a digest of the pixels of a rectangle
  "$convert" "$1" -crop "$4x$5+$2+$3" +repage rgb:- | md5sum | cut -d' ' -f1
}
# A wizard page is told by the pixels of its heading.
page_heading() {  # page_heading NAME: a digest of the page heading on $shot_dir/NAME.png
  region "$shot_dir/$1.png" 170 10 300 60
}
page_shot() {  # page_shot WINDOW NAME OTHER...: saves NAME once its heading differs from each OTHER's; else fails
  local other
  for _ in $(seq 30); do
    shot "$1" "$2"
    for other in "${@:3}"; do
      [[ $(page_heading "$2") != $(page_heading "$other") ]] || continue 2
    done
    return 0
  done
  return 1
}
page_like() {  # page_like WINDOW NAME SAME: saves NAME once its heading is the one on SAME's; else fails
  for _ in $(seq 30); do
    shot "$1" "$2"
    [[ $(page_heading "$2") == $(page_heading "$3") ]] && return 0
  done
  return 1
}

# The scale tests: the wizard's window and its exit question as they show.
shoot_sizes() {  # shoot_sizes NAME: NAME.png and NAME-box.png; sets window_size and box_size ("W H")
  local main box
  main=$(find_window "Tarnwell 1.07" 300) || fail "$1: the wizard window did not appear"
  sleep 1
  shot "$main" "$1"
  window_size=$(size_of "$main")
  xdotool key --window "$main" Escape
  box=$(find_window "Confirm" 100) || fail "$1: Escape showed no exit question"
  shot "$box" "$1-box"
  box_size=$(size_of "$box")
}
text_height() {  # text_height PNG X Y W H: the height of the dark text in a rectangle
  "$convert" "$1" -crop "$4x$5+$2+$3" +repage -threshold 50% -negate -trim -format '%h' info:
}
