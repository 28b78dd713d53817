#!/usr/bin/env bash
# Installs the Debian packages the station, its tests and its benchmarks need.
# Safe to rerun: it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6serialport6 qt6-qpa-plugins
  libgl-dev
  atftpd tftp-hpa
  fonts-wqy-zenhei xvfb x11-apps imagemagick
  procps socat
  clang libclang-rt-14-dev
  libqt6sql6-sqlite libqt6sql6-psql postgresql
  expect python3-serial
  dpkg-dev fakeroot file lintian desktop-file-utils xdotool help2man
)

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
  apt-get update -qq
  # atftpd's package would otherwise start a system-wide daemon on port 69;
  # the station starts its own copy.
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
    chmod +x /usr/sbin/policy-rc.d
    trap 'rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
