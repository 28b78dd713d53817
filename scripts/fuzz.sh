#!/usr/bin/env bash
# Builds the engine's fuzz target with clang and runs it for a bounded time
# (seconds, default 60) from an empty corpus, guided by the console's texts in
# tests/fuzz/console.dict; then runs the model test of the station's promises
# for as long.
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

# The model test of the station's two promises, on the real window, for as
# long again, from a fresh seed (printed; KV_MODEL_SEED=... repeats it).
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tst_promises
QT_QPA_PLATFORM=offscreen QTEST_FUNCTION_TIMEOUT=$(((seconds + 300) * 1000)) KV_MODEL_SEED="${KV_MODEL_SEED:-$((RANDOM * 32768 + RANDOM))}" \
  KV_MODEL_SEQUENCES=2000000000 KV_MODEL_SECONDS="$seconds" \
  build/tests/model/tst_promises generatedSequencesKeepBothPromises
