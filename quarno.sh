#!/usr/bin/env bash
# Builds Quarno and starts it. Without a display it runs under a virtual X server and saves
# a screenshot of the main window instead.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
bin=build/release/bin/quarno
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$bin" "$@"
fi
shot="$PWD/build/quarno-screenshot.png"
XDG_CONFIG_HOME="${XDG_CONFIG_HOME:-$HOME/.config}" xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$1" & pid=$!
  for _ in $(seq 50); do
    xdotool search --sync --onlyvisible --name "^Quarno$" >/dev/null 2>&1 && break
    sleep 0.2
  done
  sleep 1
  import -window root "$2"
  kill $pid; wait $pid || true
' _ "$bin" "$shot"
echo "No display here: Quarno ran under Xvfb; screenshot of the main window saved to $shot"
