#!/usr/bin/env bash
# Checks the house style, builds Quarno and runs every test: the release build, the
# address/undefined sanitizer build, the zipper core and its test under the thread sanitizer,
# then a bounded fuzzing run of the archive reader, the name pattern and the settings reader.
set -euo pipefail
cd "$(dirname "$0")"
# Qt's tools (rcc, moc) print a four-line notice at every run where no locale is set at all.
[ -n "${LC_ALL:-}${LC_CTYPE:-}${LANG:-}" ] || export LC_CTYPE=C.UTF-8
bash scripts/deps.sh
echo "== house style"
bash scripts/format-check.sh
for preset in release sanitize tsan; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== $preset tests"
  ctest --preset "$preset" -j2
done
echo "== fuzzing the archive reader, the name pattern and the settings reader"
bash scripts/fuzz.sh
