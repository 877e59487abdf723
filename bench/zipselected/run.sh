#!/usr/bin/env bash
# Measures how long Zip Selected takes to start twenty zippers (release build).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target bench_zipselected
build/release/bin/bench_zipselected
