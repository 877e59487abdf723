#!/usr/bin/env bash
# Fails when a C++ file of the project differs from the house style in .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
dirs=()
for d in posix src zipper tests bench fuzz; do
  [ -d "$d" ] && dirs+=("$d")
done
find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' \) -print0 \
  | sort -z | xargs -0 clang-format --dry-run --Werror
