#!/usr/bin/env bash
# x_root_window.sh SETUP_EXE MAKE_WINDOW_SETUP SLOW_DRIVE_SO WINDOW_MODULE OUT_DIR
#
# setup.exe on an X desktop that has the X client and font libraries but no
# FLTK, no ncurses and no C++ runtime: a chroot root (roots.sh) with what the
# window module loads on this machine. The window test's steps run there
# (tests/app/window/window_test.sh): the window appears under Xvfb (reached
# through its abstract socket) and writes the image.
set -euo pipefail
[[ $(id -u) == 0 ]] || { echo "skipped: chroot and mount need root"; exit 77; }
setup=$(readlink -f "$1") maker=$(readlink -f "$2") slow=$(readlink -f "$3") module=$(readlink -f "$4")
out=$(mkdir -p "$5" && readlink -f "$5")
here=$(cd "$(dirname "$0")" && pwd)
root=$out/root
source "$here/roots.sh"
trap cleanup_roots EXIT
cleanup_roots_now() { roots=("$root"); cleanup_roots; roots=(); }
cleanup_roots_now  # what an earlier run left

make_x_root "$root" "$module"
copy_into "$root" $(libraries_of "$slow")
for library in libfltk libncurses libtinfo libstdc++ libgcc_s; do
  ! find "$root" -name "$library*" | grep -q . || { echo "the X root holds $library" >&2; exit 1; }
done

# The window test makes the program in its own folder; that folder appears
# at the same path in the root, and so does the preloaded library.
cat >"$out/in_root.sh" <<EOS
#!/bin/sh
set -e
dir=\$(dirname "\$1")
mkdir -p "$root\$dir"
mountpoint -q "$root\$dir" || mount --bind "\$dir" "$root\$dir"
if [ -n "\${LD_PRELOAD:-}" ]; then
  mkdir -p "$root\$(dirname "\$LD_PRELOAD")"
  cp "\$LD_PRELOAD" "$root\$LD_PRELOAD"
fi
exec chroot "$root" "\$@"
EOS
chmod +x "$out/in_root.sh"
bash "$here/../app/window/window_test.sh" "$setup" "$maker" "$slow" "$out/window" "$out/in_root.sh"
