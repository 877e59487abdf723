#!/usr/bin/env bash
# Builds Quarno and starts it. Without a display it runs under a virtual X server and saves
# a screenshot of the main window instead. Only what runs is built: the program, the zipper and
# the zipper's window (test.sh builds the rest, the tests, in the same build folder).
set -euo pipefail
cd "$(dirname "$0")"
# Qt's tools (rcc, moc) print a four-line notice at every run where no locale is set at all.
[ -n "${LC_ALL:-}${LC_CTYPE:-}${LANG:-}" ] || export LC_CTYPE=C.UTF-8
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
tmp=$(mktemp -d)
xvfb="" app=""
finish() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap finish EXIT
# Xvfb picks a free display itself: a number guessed from lock files may belong to a server this
# machine cannot see the lock of (another container), and the window would go there.
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$tmp/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$tmp/display" ]; then
  echo "Xvfb did not start. It printed:" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$tmp/display")"
unset XAUTHORITY
XDG_CONFIG_HOME="${XDG_CONFIG_HOME:-$HOME/.config}" "$bin" "$@" >"$tmp/quarno.log" 2>&1 &
app=$!
shown=""
for _ in $(seq 100); do
  shown=$(xdotool search --onlyvisible --name '^Quarno$' 2>/dev/null || true)
  [ -n "$shown" ] && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.2
done
if [ -z "$shown" ]; then
  echo "Quarno's main window did not show under Xvfb. Quarno printed:" >&2
  cat "$tmp/quarno.log" >&2
  exit 1
fi
# Let the first paint finish.
sleep 1
import -window root "$shot"
cat "$tmp/quarno.log"
echo "No display here: Quarno ran under Xvfb; screenshot of the main window saved to $shot"
