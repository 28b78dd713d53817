#!/usr/bin/env bash
# Builds the engine's fuzz target with clang and runs it for a bounded time
# (seconds, default 60) from an empty corpus, guided by the console's texts in
# tests/fuzz/console.dict.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/setup.sh
CXX=clang++ cmake -S . -B build-fuzz -DKV_FUZZ=ON -DKV_DEBIAN_BUILD_FLAGS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link" >/dev/null
cmake --build build-fuzz -j "$(nproc)"
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
build-fuzz/tests/fuzz/fuzz_stepengine -dict=tests/fuzz/console.dict -max_total_time="$seconds" \
  -print_final_stats=1 "$corpus"
