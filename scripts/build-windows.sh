#!/usr/bin/env bash
# build-windows.sh DIR: builds the Windows program DIR/app/setup.exe with
# mingw-w64 (the packed demo floppy appended by the Linux build's packer) and
# its tests, which run under Wine (ctest --test-dir DIR).
# TARNWELL_HOST_BUILD names a Linux build folder to take the packer and the
# demo floppy from (and the Linux setup.exe, whose script mode the Windows
# one is compared with); by default DIR/host, made here.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -ge 1 ]] || { echo "usage: $0 DIR [cmake options...]" >&2; exit 2; }
dir=$1; shift
"$top/scripts/install-deps.sh"

host=${TARNWELL_HOST_BUILD:-$dir/host}
cmake -S "$top" -B "$host" -G Ninja -DTARNWELL_BENCH=OFF >/dev/null
cmake --build "$host" -j "$(nproc)" --target setuptool demo_floppy setup

cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DTARNWELL_SETUPTOOL="$(cd "$host" && pwd)/tools/setuptool/setuptool" \
  -DTARNWELL_DEMO_FLOPPY="$(cd "$host" && pwd)/boot/demo-floppy.img" \
  -DTARNWELL_HOST_SETUP="$(cd "$host" && pwd)/app/setup.exe" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
echo "Windows program: $dir/app/setup.exe"
