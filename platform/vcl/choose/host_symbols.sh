#!/usr/bin/env bash
# host_symbols.sh MODULE OUT_PREFIX ARCHIVE...
#
# The window module takes what it uses of the framework from the program
# that loads it. This lists those symbols (undefined in MODULE, defined in
# one of the ARCHIVEs) twice: OUT_PREFIX.list, a dynamic list that makes the
# program export exactly them, and OUT_PREFIX.ld, a linker script whose
# EXTERN makes the link take them in even where the program itself does not
# call them. Fails when the module needs a symbol of ours that no ARCHIVE
# defines, so that the program would not load it.
set -euo pipefail
module=$1 out=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Unversioned strong undefined symbols: ours and the X libraries' (the C library's
# carry a version).
nm -D --undefined-only --format=posix "$module" | awk '$2 == "U" && $1 !~ /@/ { print $1 }' | sort -u >"$tmp/wanted"
nm -g --defined-only --format=posix "$@" | awk 'NF >= 2 && $2 ~ /^[A-Za-z]$/ && $2 != "U" { print $1 }' | sort -u >"$tmp/ours"
comm -12 "$tmp/wanted" "$tmp/ours" >"$tmp/host"
# C++ names (and the application object) that nothing here defines.
missing=$(comm -23 "$tmp/wanted" "$tmp/ours" | grep -E '^(_Z|Application$)' | grep -vE '^_Z(N?K?St|Sa|Ss|dl|nw|na|da|St)' || true)
if [[ -n $missing ]]; then
  echo "host_symbols.sh: the window module needs symbols that the framework does not define:" >&2
  echo "$missing" | sed 's/^/  /' >&2
  exit 1
fi
{
  echo "{"
  sed 's/.*/  "&";/' "$tmp/host"
  echo "};"
} >"$out.list.new"
{
  echo "EXTERN("
  cat "$tmp/host"
  echo ")"
} >"$out.ld.new"
mv "$out.list.new" "$out.list"
mv "$out.ld.new" "$out.ld"
