#!/usr/bin/env bash
# host_loop_test.sh SETUP: real loop devices on image files of our own (root
# only; skips elsewhere). An image that a loop device reads and writes is
# refused and left untouched, however the loop names it: set up on a hard
# link that is gone since, or inside another mount namespace under a path
# that does not exist out here. Every loop device made is detached.
set -uo pipefail
setup=$1
[[ $(id -u) == 0 ]] && command -v losetup >/dev/null && unshare -m true 2>/dev/null ||
  { echo "needs root, losetup and mount namespaces" >&2; exit 77; }
work=$(mktemp -d)
loops=()
cleanup() {
  local loop
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
image=$work/a.img
head -c 1474560 /dev/zero | tr '\0' '\132' >"$image"
before=$(sha256sum <"$image")

# expect_refused CASE LOOP: the list names the loop, and writing leaves the
# image as it was.
expect_refused() {
  local case=$1 loop=$2 listed status
  listed=$(TARNWELL_DRIVE_A=$image "$setup" --list-drives 2>&1)
  [[ $listed == *"in use by $loop"* ]] || fail "$case: listed as: $listed"
  TARNWELL_DRIVE_A=$image "$setup" --write A: --yes >"$work/out" 2>&1
  status=$?
  [[ $status != 0 ]] || fail "$case: written: $(cat "$work/out")"
  [[ $(sha256sum <"$image") == "$before" ]] || fail "$case: the image changed"
}

# 1. A loop on a hard link of the image; the link is removed.
ln "$image" "$work/link.img"
loop=$(losetup --find --show "$work/link.img") || { echo "no loop device free" >&2; exit 77; }
loops+=("$loop")
rm "$work/link.img"
expect_refused "hard link, removed" "$loop"
losetup -d "$loop"

# 2. A loop set up in another mount namespace, through a path that exists
# only there (the image's folder bound at a private mount point).
mkdir -p "$work/private"
loop=$(unshare -m sh -c 'mount --bind "$1" "$2" && losetup --find --show "$2/a.img"' sh "$work" "$work/private") ||
  fail "could not set up a loop in a mount namespace"
loops+=("$loop")
[[ -e $work/private/a.img ]] && fail "the private mount is visible here"
expect_refused "another mount namespace" "$loop"
losetup -d "$loop"

# Once detached, the image is accepted again.
listed=$(TARNWELL_DRIVE_A=$image "$setup" --list-drives 2>&1)
[[ $listed != *"in use"* ]] || fail "after detaching: $listed"
echo ok
