#!/usr/bin/env bash
# Fails when a C++ file of the project differs from the house style in .clang-format.
# The style is kept so that the clang-format of every Debian release the README supports (14 on
# Debian 12, 19 on Debian 13) formats the code alike. Another version may break lines its own way:
# its differences are shown but do not fail the check.
set -euo pipefail
cd "$(dirname "$0")/.."
checked=(14 19)
version=$(clang-format --version | sed -n 's/.*clang-format version \([0-9]*\).*/\1/p')
strict=0
for v in "${checked[@]}"; do
  [ "$version" = "$v" ] && strict=1
done
dirs=()
for d in posix src zipper tests bench fuzz; do
  [ -d "$d" ] && dirs+=("$d")
done
mapfile -d '' files < <(find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' \) -print0 | sort -z)
if [ $strict -eq 1 ]; then
  clang-format --dry-run --Werror "${files[@]}"
  exit 0
fi
echo "format-check.sh: clang-format ${version:-of unknown version} is not one the house style is kept for" \
  "(${checked[*]}); its differences below are shown, not counted as failures" >&2
clang-format --dry-run "${files[@]}" || true
