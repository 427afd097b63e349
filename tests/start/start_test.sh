#!/usr/bin/env bash
# start_test.sh CASE SETUP DEMO_IMAGE: starts setup.exe in an unusual way and
# checks that the disk image ends whole or untouched, with a true message.
#   closed-descriptors  standard input, output and error closed: the image is
#                       written byte-exact and nothing else lands in it
#   loader              started as "ld.so ./setup.exe": it writes the image;
#                       under a name that is not the running file it says it
#                       must be started directly and writes no error log
#   no-proc             without /proc it says that /proc is needed, exit 1,
#                       and no image is made (needs root for a mount namespace)
set -uo pipefail
case=$1 setup=$2 demo=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image=$work/a.img
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

case $case in
  closed-descriptors)
    # Output and error closed, input too; on an image that is not the demo
    # disk and on one that setup.exe makes.
    for closing in '>&- 2>&-' '<&- >&- 2>&-'; do
      for start in existing missing; do
        rm -f "$image"
        [[ $start == existing ]] && head -c 1474560 /dev/zero | tr '\0' '\345' >"$image"
        eval 'TARNWELL_DRIVE_A=$image "$setup" --write A: --yes' "$closing"
        status=$?
        [[ $status == 0 ]] || fail "$closing, $start image: exit status $status"
        cmp "$image" "$demo" || fail "$closing, $start image: the image is not the demo disk"
      done
    done
    ;;
  loader)
    loader=$(ldd "$setup" | awk '$1 ~ /^\/.*ld-linux/ { print $1 }')
    [[ -x $loader ]] || { echo "no loader found for $setup" >&2; exit 77; }
    # A copy of the loader in our folder: an error log beside it would show here.
    cp "$loader" "$work/ld.so"
    TARNWELL_DRIVE_A=$image "$work/ld.so" "$setup" --write A: --yes 2>"$work/err" ||
      fail "through the loader: $(cat "$work/err")"
    cmp "$image" "$demo" || fail "through the loader the image is not the demo disk"
    rm -f "$image"
    # Told another name (a copy of setup.exe): that is not the file that runs.
    cp "$setup" "$work/copy.exe"
    TARNWELL_DRIVE_A=$image "$work/ld.so" --argv0 "$work/copy.exe" "$setup" --write A: --yes 2>"$work/err"
    status=$?
    [[ $status == 1 ]] || fail "another name: exit status $status"
    grep -q "start it directly" "$work/err" || fail "another name: $(cat "$work/err")"
    [[ ! -e $image ]] || fail "another name: an image was made"
    ls "$work" | grep -q '\.err$' && fail "an error log was written: $(ls "$work")"
    ;;
  no-proc)
    unshare -m true 2>/dev/null || { echo "no mount namespace here" >&2; exit 77; }
    TARNWELL_DRIVE_A=$image unshare -m sh -c 'umount -l /proc && exec "$0" --write A: --yes' "$setup" 2>"$work/err"
    status=$?
    [[ $status == 1 ]] || fail "exit status $status: $(cat "$work/err")"
    grep -q "/proc is not mounted" "$work/err" || fail "$(cat "$work/err")"
    [[ ! -e $image ]] || fail "an image was made"
    ;;
  *) fail "no case $case" ;;
esac
echo "ok: $case"
