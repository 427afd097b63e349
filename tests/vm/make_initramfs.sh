#!/usr/bin/env bash
# make_initramfs.sh GUEST_DIR SETUP_EXE OUT [TOOL...]
#
# Packs the guest's root file system for the drive tests into OUT (a newc
# cpio archive): busybox, the modules of GUEST_DIR (see fetch_guest.sh) with
# their load order, /init (guest_init.sh), and setup.exe in /opt/setup with
# what a terminal program needs: the libraries and loader that ldd names, the
# terminfo entry of tmux's "screen" terminal and the C.utf8 locale; each
# TOOL (a static program) in /bin.
set -euo pipefail
guest=$(cd "$1" && pwd) setup=$(readlink -f "$2") out=$(readlink -f "$3")
shift 3
here=$(cd "$(dirname "$0")" && pwd)

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,dev,proc,sys,mnt,tmp,opt/setup,modules,usr/lib/locale}

cp "$guest/busybox" "$root/bin/busybox"
ln -s busybox "$root/bin/sh"
for tool in "$@"; do cp "$tool" "$root/bin/"; done
cp "$guest"/modules/*.ko "$guest/modules/order" "$root/modules/"
cp "$here/guest_init.sh" "$root/init"
chmod +x "$root/init"

cp "$setup" "$root/opt/setup/setup.exe"
# Every library at the path the loader looks for it, and the loader itself.
while read -r lib; do
  mkdir -p "$root$(dirname "$lib")"
  cp -L "$lib" "$root$lib"
done < <(ldd "$setup" | grep -oE '/[^ ]+' | sort -u)

terminfo=$(ls /lib/terminfo/s/screen /usr/share/terminfo/s/screen 2>/dev/null | head -1 || true)
[[ -n $terminfo ]] || { echo "make_initramfs: no terminfo entry for screen" >&2; exit 1; }
mkdir -p "$root/usr/share/terminfo/s"
cp "$terminfo" "$root/usr/share/terminfo/s/screen"
cp -r /usr/lib/locale/C.utf8 "$root/usr/lib/locale/"

(cd "$root" && find . | "$guest/busybox" cpio -o -H newc 2>/dev/null) | gzip -1 >"$out.part"
mv "$out.part" "$out"
