#!/usr/bin/env bash
# Lays out the demo's own folder: sample files to serve by TFTP and a settings
# file of its own, so a real station's settings are never touched.
#   demo-files.sh DIR TFTP_PORT
set -euo pipefail
dir=$1
port=$2

mkdir -p "$dir/tftp" "$dir/config/kv-station" "$dir/system"
# Served by atftpd, which drops to user nobody when started as root.
chmod 755 "$dir" "$dir/tftp"
[ -s "$dir/tftp/uboot.bin" ] || head -c 131072 /dev/urandom > "$dir/tftp/uboot.bin"
[ -s "$dir/tftp/firmware.img" ] || head -c 716800 /dev/urandom > "$dir/tftp/firmware.img"
chmod 644 "$dir/tftp/uboot.bin" "$dir/tftp/firmware.img"

# Every key, so that nothing comes from a PC-wide /etc/xdg/kv-station/station.ini
# the user's file overrides.
cat > "$dir/config/kv-station/station.ini" <<INI
DeviceCode=20261216

[SerialPorts]
Extra=$dir/kv-board

[TftpServer]
Program=/usr/sbin/atftpd
Arguments=--daemon --no-fork --port $port --bind-address 127.0.0.1 '$dir/tftp'

[Journal]
Station=demo
Database=
RefuseReusedIdentity=true

[ConsoleLog]
MaxLines=10000
INI
