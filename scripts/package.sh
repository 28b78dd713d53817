#!/usr/bin/env bash
# Installs what is missing, builds the packaged programs and the package's
# files, and makes the Debian package in build/; prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh kv-station kv-board-sim kv-journal kv-tftp-server package_files
cd build
log=$(cpack -G DEB) || { echo "$log" >&2; exit 1; }
sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$log"
