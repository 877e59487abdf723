#!/usr/bin/env bash
# Builds the archive reader's libFuzzer target (clang, ASan, UBSan) and runs it for a bounded
# time: FUZZ_SECONDS (default 60). The checked-in seeds stay as they are; what the run finds
# goes to build/fuzz/corpus, and a crash leaves its input in build/fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/fuzz
mkdir -p "$out/corpus" "$out/include"
# The contract header is seen as "pkzip/Contract.h", as in the CMake build.
ln -sfn "$PWD/zipper/contract" "$out/include/pkzip"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -D_FILE_OFFSET_BITS=64 -Izipper -I. -I"$out/include" \
  fuzz/OldArchiveFuzz.cpp zipper/format/OldArchive.cpp zipper/format/ZipFormat.cpp zipper/base/Errors.cpp zipper/base/TextArena.cpp posix/FullIo.cpp \
  -ldeflate -o "$out/fuzz_old_archive"
cd "$out"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ./fuzz_old_archive -max_total_time="${FUZZ_SECONDS:-60}" -max_len=4096 -rss_limit_mb=1024 \
  -print_final_stats=1 corpus ../../fuzz/corpus
