#!/usr/bin/env bash
# fuzz.sh [SECONDS]: builds the libFuzzer targets with clang and runs each for
# SECONDS (default 45) on its seed corpus in fuzz/<target>/corpus.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-45}
dir="$top/build-fuzz"
CC=clang CXX=clang++ "$top/scripts/build.sh" "$dir" -DTARNWELL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
shopt -s nullglob
# Scratch files of the targets, in memory where possible; gone afterwards even
# when a target ends on its time limit without cleaning up.
scratch=$(mktemp -d "$( [[ -w /dev/shm ]] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/tarnwell-fuzz-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TARNWELL_FUZZ_SCRATCH=$scratch
for target in "$dir"/fuzz/*/fuzz_*; do
  [[ -f "$target" && -x "$target" ]] || continue
  name=$(basename "$target")
  seeds="$top/fuzz/${name#fuzz_}/corpus"
  work="$dir/corpus-$name"
  mkdir -p "$work"
  echo "== fuzz: $name for ${seconds}s"
  corpora=("$work")
  [[ -d "$seeds" ]] && corpora+=("$seeds")
  "$target" -max_total_time="$seconds" -print_final_stats=1 "${corpora[@]}" 2>"$dir/$name.log" \
    || { tail -n 60 "$dir/$name.log"; echo "fuzz target $name failed" >&2; exit 1; }
  grep -E '^stat::number_of_executed_units|^Done' "$dir/$name.log" || true
done
