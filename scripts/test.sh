#!/usr/bin/env bash
# Builds a normal and a sanitizer build and runs every test in both, then runs
# each fuzz target for a bounded time on its seed corpus.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"

jobs=$(nproc)
passed=0
failed=0
run_ctest() {
  echo "== tests: $1"
  local log="$1/ctest-summary.log" rc=0
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 900 | tee "$log" || rc=$?
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  fi
  return "$rc"
}

"$top/scripts/build.sh" "$top/build"
run_ctest "$top/build"

# The Windows program (mingw-w64), its tests under Wine.
TARNWELL_HOST_BUILD="$top/build" bash "$top/scripts/build-windows.sh" "$top/build-windows"
run_ctest "$top/build-windows"

"$top/scripts/build.sh" "$top/build-asan" -DTARNWELL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest "$top/build-asan"

"$top/scripts/fuzz.sh" "${TARNWELL_FUZZ_SECONDS:-45}"

# Every build together, as one closing line.
echo "tests: $passed passed, $failed failed"
