#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need, when missing.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config
  clang-14 libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libzip-dev libdeflate-dev zlib1g-dev liburing-dev
  libgtest-dev
  xvfb xauth xdotool x11-apps x11-utils imagemagick
  zip unzip 7zip acl attr
  desktop-file-utils appstream librsvg2-bin fonts-liberation2
  python3 groff-base dpkg-dev fakeroot file
  clang-format
  fonts-dejavu-core
  at-spi2-core python3-pyatspi dbus-daemon
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
