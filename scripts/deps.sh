#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need, when missing (with
# "run", only those that building and starting Quarno need): as root, or through sudo. A user who has neither is told the command to run as root. Each step says
# what it does (on a terminal one line follows apt as it goes); apt's own output goes to a log, and
# a step that fails shows the end of it.
set -euo pipefail
# What building and starting Quarno needs (`deps.sh run`, from quarno.sh): the compiler, Qt, the
# zipper's libraries, and Xvfb with a screen grabber for a machine without a display. The test
# framework and Python are there because configuring the build looks for them.
run_pkgs=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libzip-dev libdeflate-dev zlib1g-dev liburing-dev
  libgtest-dev python3
  xvfb xauth xdotool imagemagick
  fonts-liberation2 fonts-dejavu-core
)
# The rest is for the tests, the fuzzing, the packaging checks and the benchmarks.
test_pkgs=(
  clang libclang-rt-dev
  x11-apps x11-utils
  zip unzip 7zip acl attr e2fsprogs time
  fuse3 fusefat exfat-fuse exfatprogs dosfstools
  desktop-file-utils appstream librsvg2-bin
  groff-base dpkg-dev fakeroot file lintian
  clang-format
  at-spi2-core python3-pyatspi dbus-daemon
  debootstrap
)
if [ "${1:-}" = run ]; then
  pkgs=("${run_pkgs[@]}")
else
  pkgs=("${run_pkgs[@]}" "${test_pkgs[@]}")
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

by_hand="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  cat >&2 <<EOF
These Debian packages are missing: ${missing[*]}
This user is not root and there is no sudo to install them. Run this as root (for example in a
shell from "su -"), then start again:

  $by_hand

EOF
  exit 1
fi

log="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/deps.log"
mkdir -p "$(dirname "$log")"
: >"$log"

failed() {
  echo "deps.sh: $1 failed. The end of its log ($log):" >&2
  tail -n 30 "$log" >&2
  [ ${#SUDO[@]} -eq 0 ] || echo "To install the packages by hand as root: $by_hand" >&2
  exit 1
}

# apt's status lines ("dlstatus:<n>:<percent>:<text>" while downloading, "pmstatus:<package>:<percent>:
# <text>" while installing) become the progress; everything else goes to the log. On a terminal one
# line is rewritten; otherwise (and under CI) a line is printed every tenth of each stage.
progress() {
  local live=0 line stage text pct last="" shown=0
  [ -t 1 ] && [ "${CI:-}" != true ] && live=1
  while IFS= read -r line; do
    if [[ ! $line =~ ^(dl|pm)status:[^:]*(:[a-z0-9]+)?:([0-9]+)(\.[0-9]*)?:(.*)$ ]]; then
      printf '%s\n' "$line" >>"$log"
      continue
    fi
    stage=installing
    [ "${BASH_REMATCH[1]}" = dl ] && stage=downloading
    pct=${BASH_REMATCH[3]} text=${BASH_REMATCH[5]}
    if [ $live -eq 1 ]; then
      printf '\r\033[K   %s %3d%%  %s' "$stage" "$pct" "${text:0:60}"
    elif [ "$stage" != "$last" ] || [ $((pct / 10)) -gt $((shown / 10)) ]; then
      printf '   %s %3d%%  %s\n' "$stage" "$pct" "$text"
      last=$stage shown=$pct
    fi
  done
  [ $live -eq 0 ] || printf '\r\033[K'
}

echo "Installing ${#missing[@]} missing Debian packages and what they need: ${missing[*]}"
echo "   (apt's output goes to $log)"
echo "   updating the package lists"
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update >>"$log" 2>&1 || failed "Updating the package lists"
# The status lines come on standard error, which is the pipe; standard output goes to the log.
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends -o APT::Status-Fd=2 \
  "${missing[@]}" 2>&1 >>"$log" | progress || failed "Installing the packages"
echo "   all packages installed"
