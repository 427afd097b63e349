#!/usr/bin/env bash
# prepare_guest.sh CACHE SETUP_EXE GUEST [TOOL...]
#
# Makes the virtual machine of the drive tests in GUEST: GUEST/vmlinuz,
# Debian's kernel (fetched into CACHE once, see fetch_guest.sh), and
# GUEST/initramfs.cpio.gz with the setup.exe under test and the static
# helper programs TOOL in /bin.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=$1 setup=$2 guest=$3
shift 3

kernel=$("$here/fetch_guest.sh" "$cache")
mkdir -p "$guest"
cp "$kernel/vmlinuz" "$guest/vmlinuz"
"$here/make_initramfs.sh" "$kernel" "$setup" "$guest/initramfs.cpio.gz" "$@"
echo "guest: $(basename "$kernel"), $(du -k "$guest/initramfs.cpio.gz" | cut -f1) KB initramfs with $setup"
