#!/usr/bin/env bash
# Starts the player. Without a display it runs the window offscreen and saves a screenshot,
# so a newcomer on a headless machine still sees that it works.
set -euo pipefail
program=$1; shift
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi
shot=$(dirname "$program")/screenshot.png
echo "No display found: running the player offscreen (Ctrl+C stops it)."
echo "A screenshot of its window will be saved to $shot"
export QT_QPA_PLATFORM=offscreen
export XQPLAYER_SCREENSHOT="$shot"
exec "$program" "$@"
