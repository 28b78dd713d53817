#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/: the
# targets named, or everything. The compiler's chatter goes to
# build/build.log and is shown only when the build fails; on a terminal the
# progress stays on one line.
#   build.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then bash scripts/setup.sh demo; else bash scripts/setup.sh; fi
mkdir -p build
log=build/build.log
if ! cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
status=0
cmake --build build -j "$(nproc)" "${targets[@]}" >>"$log" 2>&1 &
builder=$!
shown=
while kill -0 "$builder" 2>/dev/null; do
  progress=$(grep -o '^\[ *[0-9]*%\]' "$log" | tail -n 1 || true)
  if [ -t 1 ] && [ "$progress" != "$shown" ]; then
    printf '\rbuild: %s' "$progress"
    shown=$progress
  fi
  sleep 1
done
wait "$builder" || status=$?
if [ -t 1 ]; then printf '\r\033[K'; fi
if [ "$status" -ne 0 ]; then
  cat "$log" >&2
  echo "build: failed; the whole output is in $log" >&2
  exit "$status"
fi
