#!/usr/bin/env bash
# needs_only_libc.sh SETUP_EXE WINDOW_MODULE
#
# What setup.exe asks of the user's machine: its dynamic section names only
# the C library (libc, libm, the loader), and neither it nor its window
# module needs a C library newer than 2.34. The module needs the X
# libraries, but no C++ runtime, FLTK or ncurses.
set -euo pipefail
setup=$1 module=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
others=$(needed "$setup" | grep -vxE 'libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2' || true)
[[ -z $others ]] || fail "setup.exe needs more than the C library: $others"
needed "$setup" | grep -qx 'libc\.so\.6' || fail "setup.exe does not name libc.so.6"
readelf -lW "$setup" | grep -q 'ld-linux-x86-64\.so\.2' || fail "setup.exe has another loader"

forbidden=$(needed "$module" | grep -E '^lib(stdc\+\+|gcc_s|fltk|ncurses|tinfo)' || true)
[[ -z $forbidden ]] || fail "the window module needs $forbidden"
needed "$module" | grep -q '^libX11\.so' || fail "the window module does not draw on X"

newest() { objdump -T "$1" | grep -oE 'GLIBC_[0-9]+\.[0-9]+' | sed 's/GLIBC_//' | sort -V | tail -n 1; }
for file in "$setup" "$module"; do
  version=$(newest "$file")
  [[ $(printf '%s\n2.34\n' "$version" | sort -V | tail -n 1) == 2.34 ]] ||
    fail "$(basename "$file") needs glibc $version, newer than 2.34"
done
echo "ok: setup.exe needs $(needed "$setup" | tr '\n' ' ')and glibc $(newest "$setup")"
