#!/usr/bin/env bash
# bare_root_tmux.sh SCENARIO SETUP_EXE SETUPTOOL FLOPPY_IMAGE WINDOW_MODULE
#
# setup.exe on a machine that has nothing but the C library: a chroot root
# (roots.sh) with a static shell, in which the program is driven through its
# terminal wizard in tmux. FLOPPY_IMAGE is packed into a copy of the program
# in the root; drive A: is an image file there.
#
# Scenarios:
#   bare          no terminal database at all (TERM as tmux sets it): the
#                 wizard writes the disk, which must equal FLOPPY_IMAGE
#   unknown-term  the root has this machine's terminal database, and TERM
#                 names a terminal that it lacks: the same
#   no-x          DISPLAY is set, but the root has no X libraries: the wizard
#                 runs in the terminal, and once the terminal is given back
#                 the program says why there was no window
set -euo pipefail
[[ $(id -u) == 0 ]] || { echo "skipped: chroot and mount need root"; exit 77; }
scenario=$1
setup=$(readlink -f "$2")
setuptool=$3
floppy=$(readlink -f "$4")
module=$(readlink -f "$5")

work=$(mktemp -d)
root=$work/root
sock=$work/tmux.sock
source "$(dirname "$0")/roots.sh"
status_file=$root/work/status
source "$(dirname "$0")/../common/tmux_session.sh"
fail_details() { [[ -f $root/setup.err ]] && sed 's/^/  setup.err: /' "$root/setup.err"; }
cleanup() {
  tm kill-server >/dev/null 2>&1 || true
  cleanup_roots
  rm -rf "$work"
}
trap cleanup EXIT

make_bare_root "$root" "$module"
"$setuptool" pack --host "$setup" --image "$floppy" --output "$root/setup.exe" >/dev/null || fail "cannot pack"

environment="TARNWELL_DRIVE_A=/work/a.img"
case $scenario in
  bare) ;;
  unknown-term)
    for dir in /etc/terminfo /lib/terminfo /usr/share/terminfo; do
      [[ -d $dir ]] && mkdir -p "$root$(dirname "$dir")" && cp -a "$dir" "$root$dir"
    done
    [[ -d $root/usr/share/terminfo || -d $root/lib/terminfo ]] || fail "this machine has no terminal database to copy"
    environment+=" TERM=tarnwell-no-such-terminal"
    ;;
  no-x) environment+=" DISPLAY=:0" ;;
  *) fail "unknown scenario" ;;
esac

# The pane runs the root's own shell: the program, its exit status, the
# terminal modes afterwards; then it stays open for the checks.
cat >"$root/work/run.sh" <<EOS
echo "before setup.exe"
env $environment /setup.exe
echo \$? > /work/status
echo "modes: \$(stty -a | tr '\n' ' ' | grep -oE '(-?icanon|-?echo) ' | tr -d '\n') "
sleep 600
EOS
tm -f /dev/null new-session -d -s w -x 80 -y 24 "chroot $root /bin/sh /work/run.sh"
tm set-option -t w -g status off >/dev/null

wait_for "Welcome to the Tarnwell Setup"
if [[ $scenario == no-x ]]; then
  keys Escape
  wait_for "Are you sure you wish to exit?"
  keys y
  [[ $(wait_exit) == 0 ]] || fail "exit status $(cat "$status_file")"
  wait_for "modes:"
  # Said once, after the wizard, on the restored screen.
  [[ $(screen | grep -cF "the wizard ran in the terminal, because no window could be shown") == 1 ]] ||
    fail "the reason for the terminal was not said once after exit"
  expect_screen "cannot open shared object file"
else
  keys M-n
  wait_for "Please select the floppy drive"
  keys M-n
  wait_for "Setup is complete." 600
  wait_for "[ Finish ]"
  keys Enter  # Finish has the focus
  [[ $(wait_exit) == 0 ]] || fail "exit status $(cat "$status_file")"
  cmp -s "$root/work/a.img" "$floppy" || fail "the disk written differs from the floppy image"
fi
expect_terminal_restored
echo "ok: $scenario"
