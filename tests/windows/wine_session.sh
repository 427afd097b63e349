#!/usr/bin/env bash
# The Wine session of the Windows tests, in a prefix of the build folder:
#   wine_session.sh start PREFIX      creates the prefix and starts one
#                                     long-lived wineserver
#   wine_session.sh run PREFIX EXE... runs a Windows program there
#   wine_session.sh stop PREFIX       ends the wineserver
# Without the long-lived server, Wine's background services would outlive each
# program and hold its output pipe open, so every test would end in a time-out.
set -euo pipefail
command=$1 prefix=$2
shift 2
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver64
[[ -x $server ]] || server=/usr/lib/wine/wineserver

# True while an explorer.exe of the Wine session in PREFIX is alive.
session_desktop_running() {
  local pid
  for pid in $(pgrep -f 'explorer\.exe' 2>/dev/null); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$1" && return 0
  done
  return 1
}

case $command in
start)
  mkdir -p "$prefix"
  "$server" -k 2>/dev/null || true
  "$server" -p </dev/null >/dev/null 2>&1  # must not hold the caller's output open
  # The first program of a session starts Wine's background services, which
  # keep whatever output they inherit: start them here, on /dev/null. The
  # prefix is made on the first run (no display for its set-up dialogs).
  init=()
  [[ -f $prefix/system.reg ]] || init=(--init)
  DISPLAY= "$wine" wineboot "${init[@]}" </dev/null >/dev/null 2>&1
  # wineboot returns while the session's first desktop process (explorer.exe,
  # without a display here) is still coming up; a window opened before it has
  # gone belongs to that display-less desktop and is never shown. Wait for it
  # (a few seconds at most).
  for _ in $(seq 300); do
    session_desktop_running "$prefix" || break
    sleep 0.1
  done
  ;;
run)
  exec "$wine" "$@"
  ;;
stop)
  "$server" -k 2>/dev/null || true
  ;;
*)
  echo "usage: $0 start|run|stop PREFIX [program args...]" >&2
  exit 2
  ;;
esac
