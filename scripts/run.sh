#!/usr/bin/env bash
# Builds setup.exe and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build"
exe="$top/build/app/setup.exe"
if [[ ! -x "$exe" ]]; then
  echo "The build finished, but there is no setup.exe yet: the wizard has not been built." >&2
  echo "The libraries and their tests are in $top/build; run scripts/test.sh to test them." >&2
  exit 1
fi
exec "$exe"
