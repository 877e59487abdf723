#!/usr/bin/env bash
# Builds Quarno and starts it. Without a display it runs under a virtual X server and saves
# a screenshot of the main window instead. Only what runs is built: the program, the zipper and
# the zipper's window (test.sh builds the rest, the tests, in the same build folder).
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh run
echo "== configuring the release build"
mkdir -p build
if ! cmake --preset release >build/configure.log 2>&1; then
  echo "Configuring failed. The end of its log (build/configure.log):" >&2
  tail -n 30 build/configure.log >&2
  exit 1
fi
echo "== building quarno, PKZIP.EXE and the zipper's window"
cmake --build --preset release --target quarno pkzip pkzip_window_program
bin=build/release/bin/quarno
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$bin" "$@"
fi
shot="$PWD/build/quarno-screenshot.png"
echo "== no display here: starting quarno under Xvfb for a screenshot"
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
