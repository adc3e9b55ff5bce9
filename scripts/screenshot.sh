#!/usr/bin/env bash
# Saves a picture of the player window (offscreen) to $2, default build/screenshot.png.
# Usage: scripts/screenshot.sh [path/to/xqplayer] [out.png]
set -euo pipefail
program=${1:-build/xqplayer}
out=${2:-$(dirname "$program")/screenshot.png}
home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
rm -f "$out"
mkdir -m 700 "$home/runtime"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/runtime \
  QT_QPA_PLATFORM=offscreen XQPLAYER_AUDIO_SINK="fakesink sync=true" \
  XQPLAYER_SCREENSHOT="$out" "$program" &
pid=$!
for _ in $(seq 100); do
  [ -s "$out" ] && { echo "$out"; exit 0; }
  sleep 0.1
done
echo "no screenshot after 10 s" >&2
exit 1
