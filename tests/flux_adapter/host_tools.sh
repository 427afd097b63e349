#!/usr/bin/env bash
# The emulated adapter against the adapter's own host tools (gw), where they
# are installed: they must identify it, write the demo disk to its drive A
# with their own encoder and verify it, and the emulator's plain decoder must
# read the image back. Skipped (77) where gw is absent.
#   host_tools.sh FLUXEMU_PTY DEMO_IMAGE
set -euo pipefail
emulator=$1 image=$2
if ! command -v gw >/dev/null 2>&1; then
  echo "gw (the adapter's host tools) is not installed: skipped"
  exit 77
fi
dir=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
"$emulator" --log "$dir/log" --dump "$dir/dump.img" >"$dir/tty" &
pid=$!
for _ in $(seq 50); do [ -s "$dir/tty" ] && break; sleep 0.1; done
tty=$(cat "$dir/tty")
gw info --device "$tty" | tee "$dir/info"
grep -q "1.6" "$dir/info"
timeout 600 gw write --device "$tty" --drive A --format ibm.1440 "$image"
kill -TERM "$pid"
wait "$pid" || true
cmp "$dir/dump.img" "$image"
echo "gw wrote the image to the emulated adapter and it reads back exactly"
