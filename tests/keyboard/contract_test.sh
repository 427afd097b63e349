#!/usr/bin/env bash
# contract_test.sh RENDERER TABLE ...: runs the keyboard table (contract_table.txt)
# against one renderer of the real program, pressing each row's keys as a
# user would and checking where the wizard is afterwards.
#
#   contract_test.sh terminal TABLE SETUP_EXE SETUPTOOL FLOPPY_IMAGE OUT_DIR
#       the terminal renderer in a private tmux server
#   contract_test.sh window TABLE SETUP_EXE MAKE_WINDOW_SETUP OUT_DIR
#       the FLTK window on a private Xvfb, keys from xdotool
#   contract_test.sh wine TABLE SETUP_EXE WINEPREFIX OUT_DIR
#       the Windows program's native window under Wine, on a private Xvfb
#       with twm managing the windows, so that focus goes as on a desktop
#
# On a window the page is told by the pixels of its heading (the welcome
# page's are taken before the first key; the drive page's when it first
# shows, which must differ from the welcome page's), a box by its window.
set -euo pipefail
renderer=$1 table=$2
shift 2
scenario=$renderer

case $renderer in
  terminal) setup=$1 setuptool=$2 floppy=$3 out=$4 ;;
  window) setup=$1 maker=$2 out=$3 ;;
  wine) setup=$1 prefix=$2 out=$3 ;;
  *) echo "usage: see $0" >&2; exit 2 ;;
esac
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
app_pid= xvfb_pid= twm_pid=

fail() {
  echo "keyboard contract ($renderer): $*" >&2
  [[ $renderer == terminal ]] && { echo "---- screen ----"; tm capture-pane -p -t w; } >&2
  [[ -f $out/setup.log ]] && sed 's/^/  setup: /' "$out/setup.log" >&2
  exit 1
}

# ---- the terminal -------------------------------------------------------
if [[ $renderer == terminal ]]; then
  sock=$out/tmux.sock
  status_file=$out/status
  source "$(dirname "$0")/../common/tmux_session.sh"
  fail() {
    echo "keyboard contract (terminal): $*" >&2
    { echo "---- screen ----"; tm capture-pane -p -t w; } >&2 || true
    exit 1
  }
  trap 'tm kill-server >/dev/null 2>&1 || true' EXIT
  "$setuptool" pack --host "$setup" --image "$floppy" --output "$out/setup.exe" >/dev/null || fail "cannot pack"
  cat >"$out/run.sh" <<EOS
#!/bin/sh
env -u DISPLAY -u WAYLAND_DISPLAY TARNWELL_DRIVE_A="$out/a.img" "$out/setup.exe"
echo \$? > "$status_file"
sleep 600
EOS
  chmod +x "$out/run.sh"
  tm -f /dev/null new-session -d -s w -x 80 -y 24 "$out/run.sh"
  tm set-option -t w -g status off >/dev/null
  wait_for "Welcome to the Tarnwell Setup"
  press() {
    local key
    for key in "$@"; do
      case $key in
        BackTab) key=BTab ;;
        Alt+*) key=M-${key#Alt+} ;;
      esac
      keys "$key"
      sleep 0.2
    done
  }
  where() {
    [[ -s $status_file ]] && { echo ended; return; }
    local shown
    shown=$(screen)
    if [[ $shown == *"Are you sure you wish to exit?"* ]]; then echo exit-question
    elif [[ $shown == *"Please select the floppy drive"* ]]; then echo drive
    elif [[ $shown == *"Welcome to the Tarnwell Setup"* ]]; then echo welcome
    else echo unknown
    fi
  }
fi

# ---- a window: FLTK or Wine ---------------------------------------------
if [[ $renderer == window || $renderer == wine ]]; then
  source "$(dirname "$0")/../common/x11_session.sh"
  require_tools "keyboard contract" Xvfb xdotool xwd
  shot_dir=$out
  cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n $twm_pid ]] && kill "$twm_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    [[ $renderer == wine ]] && rm -f "$prefix/dosdevices/a::"
    wait 2>/dev/null || true
  }
  trap cleanup EXIT
  start_xvfb
  if [[ $renderer == window ]]; then
    "$maker" "$setup" "$out"
    TARNWELL_DRIVE_A="$out/a.img" LSAN_OPTIONS="suppressions=$out/lsan.supp" "$out/setup.exe" >"$out/setup.log" 2>&1 &
    app_pid=$!
  else
    command -v twm >/dev/null || fail "twm is missing (scripts/install-deps.sh)"
    # Windows placed where they ask, without asking the user; the focus
    # follows the pointer, as twm does by default.
    printf 'RandomPlacement\nUsePPosition "on"\n' >"$out/twmrc"
    twm -f "$out/twmrc" >"$out/twm.log" 2>&1 &
    twm_pid=$!
    export WINEPREFIX=$prefix WINEDEBUG=-all
    head -c 1474560 /dev/zero >"$out/a.img"
    ln -sfn "$out/a.img" "$prefix/dosdevices/a::"
    cp "$setup" "$out/setup.exe"
    /usr/lib/wine/wine64 "$out/setup.exe" >"$out/setup.log" 2>&1 &
    app_pid=$!
  fi
  main=$(find_window "Tarnwell 1.07" 300) || fail "the wizard window did not appear"
  sleep 1
  # The heading's place at the window's scale (TARNWELL_SCALE, for the FLTK
  # window; the layout is for 1x).
  scale=${TARNWELL_SCALE:-1}
  scaled() { awk -v v="$1" -v s="$scale" 'BEGIN { printf "%d", v * s + 0.5 }'; }
  heading_place="$(scaled 170) $(scaled 10) $(scaled 300) $(scaled 60)"
  heading() {  # the digest of the page's heading
    shot "$main" now
    # shellcheck disable=SC2086
    region "$out/now.png" $heading_place
  }
  welcome_digest=$(heading)
  drive_digest=
  # The pointer goes into the window on top (the box, when one shows) from
  # outside, and the window manager gives that window the focus, as a user
  # moving the mouse there does on a desktop.
  point_at_top() {
    local top=$main
    top=$(find_window "Confirm" 1) || top=$main
    xdotool mousemove 1020 760 mousemove --window "$top" 20 20 2>/dev/null || true
    sleep 0.3
  }
  press() {
    local key
    point_at_top
    for key in "$@"; do
      case $key in
        Enter) key=Return ;;
        BackTab) key=shift+Tab ;;
        Alt+*) key=alt+${key#Alt+} ;;
      esac
      xdotool key "$key"
      sleep 0.3
    done
  }
  where() {
    kill -0 "$app_pid" 2>/dev/null || { echo ended; return; }
    if find_window "Confirm" 1 >/dev/null; then
      echo exit-question
      return
    fi
    local now
    now=$(heading)
    if [[ $now == "$welcome_digest" ]]; then echo welcome
    elif [[ -z $drive_digest || $now == "$drive_digest" ]]; then echo "drive $now"
    else echo unknown
    fi
  }
fi

# ---- the table ----------------------------------------------------------
row=0
while IFS= read -r line; do
  line=${line%%#*}
  [[ -z ${line//[[:space:]]/} ]] && continue
  read -r -a words <<<"$line"
  (( ${#words[@]} >= 3 )) || fail "a row needs keys, before and after: $line"
  after=${words[-1]} before=${words[-2]}
  keys_of_row=("${words[@]:0:${#words[@]}-2}")
  row=$((row + 1))
  got=$(where)
  [[ ${got%% *} == "$before" ]] || fail "row $row ($line): the wizard is at ${got%% *}, not $before"
  press "${keys_of_row[@]}"
  # Where nothing is to change, give a change the time to show.
  [[ $before == "$after" ]] && sleep 1.5
  for _ in $(seq 20); do
    got=$(where)
    [[ ${got%% *} == "$after" ]] && break
    sleep 0.2
  done
  if [[ ${got%% *} == drive && -n ${got#drive} && -z ${drive_digest:-} ]]; then
    drive_digest=${got#drive }
  fi
  if [[ ${got%% *} != "$after" ]]; then
    echo "row $row: ${keys_of_row[*]} on $before led to ${got%% *}, not $after" >&2
    [[ $renderer != terminal ]] && cp "$out/now.png" "$out/row$row.png" 2>/dev/null || true
    # The rows build on each other: what follows a wrong place says nothing.
    fail "stopped at row $row"
  fi
  echo "row $row: ${keys_of_row[*]} on $before -> $after"
done <"$table"
echo "keyboard contract ($renderer): $row rows passed"
