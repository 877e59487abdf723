#!/usr/bin/env bash
# Tries the README's two commands as a newcomer on another Debian release would: builds a fresh
# minimal root of that release with debootstrap, clones this repository's committed HEAD into it
# and, as root in a clean environment with no display, runs ./quarno.sh (and checks that its
# screenshot shows the main window), then the house style check, the release preset's tests and a
# short fuzzing run; with "all", ./test.sh whole (every preset) instead. Nothing is cached between
# runs, so a missing install step shows.
#
#   bash scripts/release-check.sh trixie [all]   (root; the work goes to build/release-check/<suite>)
#
# Everything runs in private mount and process namespaces: every mount and every process left
# behind goes when the check ends, however it ends. The tests run in a network namespace of their
# own too, so an X server they start can never meet one of the host's.
set -euo pipefail
cd "$(dirname "$0")/.."
suite=${1:-}
scope=${2:-release}
if [ -z "$suite" ] || [ $# -gt 2 ] || { [ "$scope" != release ] && [ "$scope" != all ]; }; then
  echo "usage: $0 <Debian suite> [all]   (for example: $0 trixie)" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "release-check.sh: debootstrap, chroot and the mounts need root; run it as root" >&2
  exit 1
fi
for tool in debootstrap unshare chroot git; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "release-check.sh: $tool is missing (bash scripts/deps.sh installs it)" >&2
    exit 1
  fi
done
mirror=${RELEASE_CHECK_MIRROR:-http://deb.debian.org/debian}
work=$PWD/build/release-check/$suite

if [ "${QUARNO_RELEASE_CHECK_INSIDE:-}" != 1 ]; then
  rm -rf "$work"
  mkdir -p "$work"
  # A new process namespace whose first process is this script: when it ends, the kernel ends
  # every process still in the root (an X server, a zipper) and the private mounts go with it.
  exec env QUARNO_RELEASE_CHECK_INSIDE=1 unshare --mount --pid --fork --mount-proc --propagation private \
    bash "$0" "$suite" "$scope"
fi

root=$work/root
step() { echo "== [$suite] $*"; }
started=$SECONDS
elapsed() { echo "$(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"; }
# Runs a command in the root as a newcomer's root shell would: no display, no session, no locale.
in_root() {
  env -i HOME=/root TERM=dumb CI="${CI:-}" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    chroot "$root" /bin/bash -c "$1"
}

step "debootstrap --variant=minbase $suite (log: $work/debootstrap.log)"
if ! debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
  echo "release-check.sh: debootstrap failed; the end of its log:" >&2
  tail -n 20 "$work/debootstrap.log" >&2
  exit 1
fi
# The root a mount point of its own, as a container's is: tests that make a mount namespace need it.
mount --bind "$root" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
mount --bind /sys "$root/sys"
mount -o remount,bind,ro "$root/sys"
mount -t tmpfs tmpfs "$root/tmp"

step "cloning $(git rev-parse --short HEAD) into the root"
git clone -q --no-hardlinks "$PWD" "$root/src/quarno"

step "./quarno.sh"
in_root 'cd /src/quarno && ./quarno.sh'
shot=$root/src/quarno/build/quarno-screenshot.png
cp "$shot" "$work/quarno-screenshot.png"
# The main window is centred on a 1280 x 1024 black screen: the screen's middle must be the
# window's light grey face, not the bare root window.
# ImageMagick 7 names its tool magick and warns at every convert.
im=$(command -v magick || command -v convert || true)
if [ -z "$im" ]; then
  echo "release-check.sh: ImageMagick is missing here (bash scripts/deps.sh installs it)" >&2
  exit 1
fi
middle=$("$im" "$work/quarno-screenshot.png" -gravity center -crop 200x200+0+0 +repage -colorspace Gray \
  -format "%[fx:int(255*mean)]" info:)
size=$("$im" "$work/quarno-screenshot.png" -format "%wx%h" info:)
if [ "$size" != 1280x1024 ] || [ "$middle" -lt 150 ]; then
  echo "release-check.sh: the screenshot ($work/quarno-screenshot.png, $size, middle grey $middle) does not show the main window" >&2
  exit 1
fi
step "the screenshot shows the main window ($work/quarno-screenshot.png); $(elapsed) so far"

step "the packages the tests need"
in_root 'cd /src/quarno && bash scripts/deps.sh'

# No network from here on: what the tests start meets nothing of the host's.
if [ "$scope" = all ]; then
  step "./test.sh, offline"
  tests='./test.sh'
else
  step "the house style, the release build and its tests, a short fuzzing run, offline"
  tests='bash scripts/format-check.sh && cmake --build --preset release && ctest --preset release -j2 \
    && { FUZZ_SECONDS=10 bash scripts/fuzz.sh >build/fuzz.log 2>&1 || { tail -n 20 build/fuzz.log; exit 1; }; }'
fi
unshare --net bash -c "$(declare -f in_root); root='$root'; CI='${CI:-}'; in_root 'cd /src/quarno && $tests'"
step "passed in $(elapsed)"
