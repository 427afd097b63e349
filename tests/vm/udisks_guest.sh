#!/usr/bin/env bash
# udisks_guest.sh CACHE SETUP_EXE GUEST
#
# The virtual machine of the udisks2 cases in GUEST: GUEST/vmlinuz, Debian's
# kernel (fetch_guest.sh), and GUEST/initramfs.cpio.gz: a minimal Debian root
# made with Debian's own debootstrap, holding Debian's udev, dbus, polkitd and
# udisks2 and a plain user "ann" (made once and kept in CACHE, as the kernel
# is), and on top of it /init (udisks_guest_init.sh), the kernel's drivers and
# the setup.exe under test. The kernel unpacks both archives in turn, so only
# the small one is made for each build.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=$(mkdir -p "$1" && cd "$1" && pwd) setup=$(readlink -f "$2") guest=$3
kernel=$("$here/fetch_guest.sh" "$cache")
mkdir -p "$guest"
cp "$kernel/vmlinuz" "$guest/vmlinuz"
out=$(readlink -f "$guest")/initramfs.cpio.gz
# polkitd wants a logind; libpam-systemd brings systemd's, which is never started.
packages=udisks2,polkitd,libpam-systemd,dbus,udev,kmod,passwd
wanted="debootstrap bookworm minbase: $packages"
root=$cache/udisks-root
mirror=${TARNWELL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
say() { echo "udisks_guest: $*" >&2; }

export PATH=$PATH:/usr/sbin:/sbin
if [[ $(cat "$root.ready" 2>/dev/null) != "$wanted" ]]; then
  command -v debootstrap >/dev/null || { say "debootstrap is missing (scripts/packages/vm.txt)"; exit 1; }
  # A run cut short may have left the new root's /proc and /sys mounted.
  # (grep finds nothing on a clean run: that is no failure.)
  { findmnt -rn -o TARGET | grep -F "$root.tmp/" || true; } | sort -r | while read -r m; do umount -l "$m"; done
  rm -rf "$root" "$root.tmp" "$root.cpio.gz" "$root.ready"
  say "making a Debian root with $packages (once)"
  mkdir -p "$cache/debs"
  debootstrap --variant=minbase --include="$packages" --cache-dir="$cache/debs" bookworm "$root.tmp" "$mirror" >&2
  chroot "$root.tmp" useradd --create-home --shell /bin/sh ann
  # What the guest never reads.
  rm -rf "$root.tmp"/usr/share/{doc,man,info,locale} "$root.tmp"/var/cache/apt/archives/*.deb "$root.tmp"/var/lib/apt/lists/*
  mv "$root.tmp" "$root"
  (cd "$root" && find . -xdev | "$kernel/busybox" cpio -o -H newc 2>/dev/null) | gzip -1 >"$root.cpio.gz"
  echo "$wanted" >"$root.ready"
fi

top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
mkdir -p "$top/modules" "$top/opt/setup"
# The archive's "." is the root folder: mktemp made it for root alone.
chmod 755 "$top"
cp "$kernel"/modules/*.ko "$kernel/modules/order" "$top/modules/"
cp "$here/udisks_guest_init.sh" "$top/init"
chmod 755 "$top/init"
cp "$setup" "$top/opt/setup/setup.exe"
chmod 755 "$top/opt" "$top/opt/setup"
(cd "$top" && find . | "$kernel/busybox" cpio -o -H newc 2>/dev/null) | gzip -1 >"$top/top.cpio.gz"
cat "$root.cpio.gz" "$top/top.cpio.gz" >"$out.part"
mv "$out.part" "$out"
say "$(du -k "$out" | cut -f1) KB initramfs with $setup"
