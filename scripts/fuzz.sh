#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) and runs them for a bounded time: the archive
# reader for FUZZ_SECONDS (default 60), the name pattern against names (checked against the plainest
# reading of the rule) for a third of that. The checked-in seeds stay as they are; what a run finds
# goes to build/fuzz/corpus and build/fuzz/pattern-corpus, and a crash leaves its input in build/fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/fuzz
# Whichever clang is installed: the unversioned name, else the newest versioned one.
find_tool() {
  local c v best=0
  if command -v "$1"; then return; fi
  for c in $(compgen -c "$1-"); do
    v=${c#"$1-"}
    if [[ $v =~ ^[0-9]+$ ]] && ((v > best)); then best=$v; fi
  done
  if ((best > 0)); then command -v "$1-$best"; fi
}
cc=$(find_tool clang)
cxx=$(find_tool clang++)
[ -n "$cc" ] && [ -n "$cxx" ] || { echo "fuzz.sh: no clang found" >&2; exit 1; }
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
cmake -S . -B "$out" -G Ninja -DQUARNO_ZIPPER_CORE_ONLY=ON -DQUARNO_FUZZ=ON \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" >/dev/null
cmake --build "$out" --target fuzz_old_archive fuzz_name_pattern fuzz_ini_document
mkdir -p "$out/corpus" "$out/pattern-corpus" "$out/ini-corpus"
cd "$out"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
./bin/fuzz_old_archive -max_total_time="${FUZZ_SECONDS:-60}" -max_len=4096 -rss_limit_mb=1024 \
  -print_final_stats=1 corpus ../../fuzz/corpus
# The name pattern against names: short inputs, a third of the archive reader's time.
./bin/fuzz_name_pattern -max_total_time="$(( (${FUZZ_SECONDS:-60} + 2) / 3 ))" -max_len=600 \
  -rss_limit_mb=1024 -print_final_stats=1 pattern-corpus
# The settings store's reader: a third too.
./bin/fuzz_ini_document -max_total_time="$(( (${FUZZ_SECONDS:-60} + 2) / 3 ))" -max_len=4096 \
  -rss_limit_mb=1024 -print_final_stats=1 ini-corpus
