#!/usr/bin/env bash
# wine_script_test.sh SETUP_EXE DEMO_FLOPPY WINEPREFIX OUT_DIR [LINUX_SETUP_EXE]
#
# Script mode of the Windows program under Wine, on image files:
#  1. --write makes the image file exactly, --verify finds it the same and
#     finds a changed sector by its cylinder, head and sector.
#  2. Each case of a table (refused targets, usage errors, no --yes, a file
#     another program locks) gives the same exit status and the same lines
#     as the Linux program (when given), paths aside; nothing is written.
#  3. The drive letters, with Wine's a:: and b:: on image files: listed
#     with their refusals, written and verified.
#  4. Ctrl-C in a Wine console (a pseudo-terminal of tmux): the job stops
#     after its cylinder, the disk has no boot sector, the status is 130.
#  5. Started without a console (as from Explorer): the image is written and
#     the outcome shown in a message box on a private Xvfb (its shot in
#     OUT_DIR).
# fsync is slowed down for the Ctrl-C case by a preloaded library, built
# here with the host's compiler, so the job is still running when the key
# comes.
set -euo pipefail
setup=$1 floppy=$2 prefix=$3 out=$4 linux=${5:-}

export WINEPREFIX=$prefix WINEDEBUG=-all
wine=/usr/lib/wine/wine64
rm -rf "$out"
mkdir -p "$out/win" "$out/linux"
out=$(cd "$out" && pwd)
cp "$setup" "$out/setup.exe"
failures=0
trap 'rm -f "$prefix/dosdevices/a::" "$prefix/dosdevices/b::"' EXIT

fail() {
  echo "wine script test: $*" >&2
  failures=$((failures + 1))
}

# run_windows ARGS...: in $out/win; sets status and err (standard error,
# its CRs gone, this folder's Windows path as DIR).
run_windows() {
  local winpath
  winpath="Z:$(echo "$out/win" | tr / '\\')"
  status=0
  (cd "$out/win" && "$wine" "$out/setup.exe" "$@" >"$out/stdout" 2>"$out/stderr") </dev/null || status=$?
  # The one difference allowed: the folder separator.
  err=$(tr -d '\r' <"$out/stderr" | sed "s|${winpath//\\/\\\\}\\\\|DIR/|g" | tr '\\' /)
}
run_linux() {
  status=0
  (cd "$out/linux" && env -u TARNWELL_DRIVE_A -u TARNWELL_DRIVE_B "$linux" "$@" >"$out/stdout" 2>"$out/stderr") \
    </dev/null || status=$?
  err=$(sed "s|$out/linux/|DIR/|g" "$out/stderr")
}

# ---- 1. Writing and verifying an image file -------------------------------
run_windows --write new.img --yes
[[ $status == 0 ]] || fail "--write new.img --yes exited $status: $err"
cmp -s "$out/win/new.img" "$floppy" || fail "the image file written is not the packed floppy"
[[ $(tail -n 1 <<<"$err") == "setup.exe: DIR/new.img was written and checked." ]] || fail "--write said: $err"
[[ $(grep -c '^Writing DIR/new.img [0-9]*0%$' <<<"$err") == 11 ]] || fail "not a progress line a tenth: $err"

run_windows --verify new.img
[[ $status == 0 && $(tail -n 1 <<<"$err") == "setup.exe: DIR/new.img holds the Tarnwell 1.07 image." ]] ||
  fail "--verify of the written file exited $status: $err"

# One byte of cylinder 3, head 1, sector 5 (linear sector 130), and the file
# read back the same otherwise.
printf 'X' | dd of="$out/win/new.img" bs=1 seek=$((130 * 512 + 7)) conv=notrunc status=none
run_windows --verify new.img
[[ $status == 1 ]] || fail "--verify of a changed file exited $status"
[[ $(tail -n 1 <<<"$err") == "setup.exe: DIR/new.img differs from the Tarnwell 1.07 image: first at cylinder 3, head 1, sector 5; 1 sector differs." ]] ||
  fail "--verify of a changed file said: $err"

# ---- 2. The same words and statuses as on Linux ----------------------------
# Each case: the files it needs are made afresh in both folders; nothing may
# change in them.
prepare() {
  local dir
  for dir in "$out/win" "$out/linux"; do
    rm -rf "${dir:?}"/*
    head -c 737280 /dev/zero >"$dir/small.img"
    head -c 1474560 /dev/zero | tr '\0' 'x' >"$dir/disk.img"
    mkdir "$dir/folder"
  done
}
cases=(
  "--write small.img --yes"
  "--write folder --yes"
  "--write nowhere/new.img --yes"
  "--write disk.img"
  "--write new.img"
  "--write C: --yes"
  "--verify small.img"
  "--bogus"
  "--write"
  "--format"
  "--write disk.img --verify disk.img"
)
for args in "${cases[@]}"; do
  prepare
  # shellcheck disable=SC2086
  run_windows $args
  win_status=$status win_err=$err
  [[ $win_status == 2 || $args == --verify* ]] || fail "$args: exited $win_status"
  [[ -n $win_err ]] || fail "$args: said nothing"
  cmp -s "$out/win/disk.img" <(head -c 1474560 /dev/zero | tr '\0' 'x') || fail "$args: disk.img was changed"
  [[ ! -e $out/win/new.img && ! -e $out/win/nowhere ]] || fail "$args: a file was made"
  if [[ -n $linux ]]; then
    # shellcheck disable=SC2086
    run_linux $args
    [[ $status == "$win_status" ]] || fail "$args: Windows exited $win_status, Linux $status"
    [[ $err == "$win_err" ]] || fail "$args: Windows said
$win_err
Linux said
$err"
  fi
done

# A file another program holds with a lock (as a virtual machine holds its
# disk): the Linux program sees the lock, and Wine turns it into the Windows
# lock that the Windows program meets.
prepare
python3 - "$out/win/disk.img" "$out/linux/disk.img" "$out/locked" <<'EOF' &
import fcntl, os, sys, time
files = [open(p, "r+b") for p in sys.argv[1:3]]
for f in files:
    fcntl.lockf(f, fcntl.LOCK_EX)
open(sys.argv[3], "w").close()
time.sleep(60)
EOF
holder=$!
for _ in $(seq 100); do [[ -e $out/locked ]] && break; sleep 0.1; done
run_windows --write disk.img --yes
win_status=$status win_err=$err
[[ $win_status == 2 && $win_err == *"in use by another program"* ]] ||
  fail "a locked file: Windows exited $win_status: $win_err"
if [[ -n $linux ]]; then
  run_linux --write disk.img --yes
  [[ $status == "$win_status" && $err == "$win_err" ]] ||
    fail "a locked file: Windows exited $win_status: $win_err; Linux exited $status: $err"
fi
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
cmp -s "$out/win/disk.img" <(head -c 1474560 /dev/zero | tr '\0' 'x') || fail "the locked file was changed"

# ---- 3. Drive letters -------------------------------------------------------
# Wine's a:: and b:: put an image file behind the volume "\\.\A:". Wine
# answers neither the geometry nor the write-protection request for it, and
# takes any volume lock, so the list shows what its size says: A: a 1.44 MB
# disk, B: a smaller one, refused in the Linux drive check's words.
rm -rf "${out:?}/win"/*
head -c 512 "$floppy" >"$out/win/a.img"
truncate -s 1474560 "$out/win/a.img"
head -c 737280 /dev/zero >"$out/win/b.img"
ln -sfn "$out/win/a.img" "$prefix/dosdevices/a::"
ln -sfn "$out/win/b.img" "$prefix/dosdevices/b::"
run_windows --list-drives
list=$(tr -d '\r' <"$out/stdout")
expected='A:  \\.\A: (floppy drive, 1.44 MB, 1,474,560 bytes)
B:  \\.\B: (floppy drive, 737,280 bytes)
    cannot be written: not a 1.44 MB disk.'
[[ $status == 0 && $list == "$expected" ]] || fail "--list-drives exited $status and showed
$list"
run_windows --write B: --yes
[[ $status == 2 && $err == "setup.exe: B: the disk in B: is not a 1.44 MB disk; nothing was written." ]] ||
  fail "--write B: exited $status: $err"
cmp -s "$out/win/b.img" <(head -c 737280 /dev/zero) || fail "--write B: changed the disk"
run_windows --write a --yes
[[ $status == 0 ]] || fail "--write a exited $status: $err"
cmp -s "$out/win/a.img" "$floppy" || fail "--write a: the disk is not the packed floppy"
run_windows --verify A:
[[ $status == 0 && $(tail -n 1 <<<"$err") == "setup.exe: the disk in A: holds the Tarnwell 1.07 image." ]] ||
  fail "--verify A: exited $status: $err"
rm -f "$prefix/dosdevices/a::" "$prefix/dosdevices/b::"

# ---- 4. Ctrl-C in a Wine console ------------------------------------------
if command -v tmux >/dev/null && command -v cc >/dev/null; then
  cat >"$out/slow_fsync.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <time.h>
int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  struct timespec pause = {0, 40 * 1000 * 1000};
  nanosleep(&pause, 0);
  return real(fd);
}
EOF
  cc -shared -fPIC -O2 -o "$out/slow_fsync.so" "$out/slow_fsync.c" -ldl
  rm -rf "${out:?}/win"/*
  session=tarnwell-wine-script-$$
  tmux -L "$session" kill-server 2>/dev/null || true
  tmux -L "$session" new-session -d -x 150 -y 30 -s job \
    "cd '$out/win' && LD_PRELOAD='$out/slow_fsync.so' WINEPREFIX='$prefix' WINEDEBUG=-all $wine '$out/setup.exe' --write stop.img --yes; echo \$? >'$out/stop-status'; sleep 60"
  pane() { tmux -L "$session" capture-pane -p -t job; }
  for _ in $(seq 600); do pane | grep -q 'Cylinder [1-9][0-9]* of 80' && break; sleep 0.1; done
  pane | grep -q 'Cylinder [1-9][0-9]* of 80' || fail "Ctrl-C: the job did not start: $(pane)"
  tmux -L "$session" send-keys -t job C-c
  for _ in $(seq 300); do [[ -s $out/stop-status ]] && break; sleep 0.1; done
  pane >"$out/stop-pane.txt"
  tmux -L "$session" kill-server 2>/dev/null || true
  [[ $(cat "$out/stop-status" 2>/dev/null) == 130 ]] || fail "Ctrl-C: exit status $(cat "$out/stop-status" 2>/dev/null)"
  grep -q 'setup.exe: stopped; Z:.*stop.img has no boot sector\.' "$out/stop-pane.txt" ||
    fail "Ctrl-C: the console showed $(cat "$out/stop-pane.txt")"
  [[ $(stat -c %s "$out/win/stop.img" 2>/dev/null) == 1474560 ]] || fail "Ctrl-C: stop.img is not a whole disk"
  cmp -s <(head -c 512 "$out/win/stop.img") <(head -c 512 /dev/zero) || fail "Ctrl-C: stop.img has a boot sector"
  cmp -s <(head -c 1024 "$out/win/stop.img" | tail -c 512) <(head -c 1024 "$floppy" | tail -c 512) ||
    fail "Ctrl-C: the cylinders before the stop were not written"
else
  fail "tmux and a C compiler are needed for the Ctrl-C case"
fi

# ---- 5. Started without a console ----------------------------------------
# As from Explorer: Wine's start gives the program no standard handles and no
# console to attach to. The outcome is one message box on the display.
source "$(dirname "$0")/../common/x11_session.sh"
require_tools "wine script test" Xvfb xdotool xwd
shot_dir=$out
xvfb_pid=
start_xvfb
# The console cases above ran Wine without a display: a desktop process
# (explorer.exe) of that session that is still alive would take the box,
# and a box on a desktop without a display is never shown. Wait until it
# has gone, as the session's start does.
for _ in $(seq 300); do
  alive=
  for pid in $(pgrep -f 'explorer\.exe' 2>/dev/null); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$prefix" && alive=1
  done
  [[ -z $alive ]] && break
  sleep 0.1
done
rm -rf "${out:?}/win"/*
winfile="Z:$(echo "$out/win/boxed.img" | tr / '\\')"
"$wine" start /unix "$out/setup.exe" --write "$winfile" --yes </dev/null >/dev/null 2>&1 || true
if box=$(find_window "Tarnwell 1.07" 300); then
  shot "$box" no-console-box
  cmp -s "$out/win/boxed.img" "$floppy" || fail "no console: the image file is not the packed floppy"
  read -r width _ < <(size_of "$box")
  [[ $width -gt 200 ]] || fail "no console: the box is $width pixels wide"
  xdotool key --window "$box" Return
  for _ in $(seq 100); do xdotool search --onlyvisible --name '^Tarnwell 1.07$' >/dev/null 2>&1 || break; sleep 0.1; done
  ! xdotool search --onlyvisible --name '^Tarnwell 1.07$' >/dev/null 2>&1 || fail "no console: the box stayed"
else
  fail "no console: no box with the outcome appeared"
fi
kill "$xvfb_pid" 2>/dev/null || true

[[ $failures == 0 ]] || exit 1
echo "wine script test: passed"
