#!/usr/bin/env bash
# Installs the Debian packages the station, its tests and its benchmarks need;
# with "demo", only those the demo (scripts/station.sh) needs. Safe to rerun:
# it installs only what is missing.
#   setup.sh [demo]
set -euo pipefail

# Build the programs, serve the demo's files, show its windows.
packages=(
  build-essential dpkg-dev cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6serialport6 qt6-qpa-plugins
  libgl-dev libqt6sql6-sqlite
  atftpd
  fonts-wqy-zenhei xvfb procps
)
if [ "${1:-}" != demo ]; then
  packages+=(
    tftp-hpa dnsmasq-base libcap2-bin iproute2
    x11-apps imagemagick socat
    clang libclang-rt-14-dev
    libqt6sql6-psql postgresql
    expect python3-serial
    fakeroot file lintian desktop-file-utils xdotool help2man appstream debootstrap sudo
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages (run as root to install): ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  echo "setup: installing ${missing[*]}"
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  apt-get update -qq >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  # atftpd's package would otherwise start a system-wide daemon on port 69;
  # the station starts its own copy.
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
    chmod +x /usr/sbin/policy-rc.d
    trap 'rm -f /usr/sbin/policy-rc.d "$log"' EXIT
  fi
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
fi
