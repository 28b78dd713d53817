#!/usr/bin/env bash
# Installs what is missing, builds, and makes the Debian package in build/;
# prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build
log=$(cpack -G DEB) || { echo "$log" >&2; exit 1; }
sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$log"
