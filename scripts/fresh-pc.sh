#!/usr/bin/env bash
# A fresh station PC, proven from the package alone, as root:
#  1. debootstrap a minimal Debian 12 root from the mirror apt uses here;
#  2. install the built .deb in it with apt, as an administrator would;
#  3. set the device code in /etc/xdg, put the two files in /srv/tftp, make an
#     operator account in dialout;
#  4. in a network and process namespace of its own: as that operator, on a
#     virtual display, run the desktop entry's command against the packaged
#     kv-board-sim and take one board to PASS; read it back with kv-journal;
#  5. purge the package and list what of it is left: a process, a file
#     outside the operator's data and the TFTP folder, a bound port. Any is
#     a failure.
#   fresh-pc.sh [PACKAGE.deb]     (default: scripts/package.sh builds it)
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "fresh-pc: needs root (debootstrap, chroot, namespaces)" >&2; exit 1; }
began=$(date +%s)
step() { echo "fresh-pc: [$(( $(date +%s) - began ))s] $*"; }

deb=${1:-}
if [ -z "$deb" ]; then
  step "building the package"
  deb=$(bash scripts/package.sh | tail -n 1)
fi
deb=$(realpath "$deb")
mirror=$(apt-get indextargets --format '$(URI)' 'Created-By: Packages' | sed -n 's#/dists/.*##p' | head -n 1)
[ -n "$mirror" ] || { echo "fresh-pc: no Debian mirror in apt's sources" >&2; exit 1; }

root=$(mktemp -d /var/tmp/kv-fresh-pc.XXXXXX)
chmod 755 "$root" # a root file system, which apt's own user reads
cleanup() {
  for mount in proc dev/pts dev; do umount -l "$root/$mount" 2>/dev/null || true; done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

step "debootstrap bookworm (minbase) from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 || { cat "$root.log" >&2; exit 1; }
rm -f "$root.log"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }

step "apt-get install ./$(basename "$deb")"
in_root apt-get update -qq >/dev/null
in_root dpkg-query -W -f '${Package}\n' | sort >"$root/tmp/before"
in_root apt-get install -y -qq "/tmp/$(basename "$deb")" >"$root/tmp/install.log" 2>&1 \
  || { cat "$root/tmp/install.log" >&2; exit 1; }
in_root dpkg-query -W -f '${Package}\n' | sort >"$root/tmp/after"
pulled=$(comm -13 "$root/tmp/before" "$root/tmp/after" | grep -vx kv-station)
step "the package pulled in $(wc -l <<<"$pulled") packages: $(tr '\n' ' ' <<<"$pulled")"
in_root dpkg-query -L kv-station >"$root/tmp/package-files"
# Tools of this proof alone, not of the station: a virtual display and keystrokes.
in_root apt-get install -y -qq --no-install-recommends xvfb xdotool >/dev/null 2>&1

step "first-time setup: device code, TFTP files, operator in dialout"
sed -i 's/^;DeviceCode=$/DeviceCode=20261216/; s/^;Interface=$/Interface=lo/' "$root/etc/xdg/kv-station/station.ini"
install -d -m 755 "$root/srv/tftp"
head -c 131072 /dev/urandom >"$root/srv/tftp/uboot.bin"
head -c 716800 /dev/urandom >"$root/srv/tftp/firmware.img"
chmod 644 "$root/srv/tftp/uboot.bin" "$root/srv/tftp/firmware.img"
in_root useradd --create-home --groups dialout kvoperator
in_root getcap /usr/libexec/kv-station/kv-tftp-server

# The board run, the read-back, the purge and the check, as one script in
# the root, in a network and process namespace of its own.
cat >"$root/tmp/board-run.sh" <<'RUN'
#!/bin/bash
set -euo pipefail
as_operator() {
  runuser -u kvoperator -- env -i PATH=/usr/bin:/bin HOME=/home/kvoperator DISPLAY=:5 \
    XDG_RUNTIME_DIR=/tmp/runtime-kvoperator "$@"
}
mkdir -m 700 /tmp/runtime-kvoperator && chown kvoperator: /tmp/runtime-kvoperator
# Processes as a minimal system lists them, without procps: pid, user id, name.
processes() {
  for process in /proc/[0-9]*; do
    [ -r "$process/comm" ] || continue
    echo "${process#/proc/} $(awk '/^Uid:/ {print $2}' "$process/status" 2>/dev/null) $(cat "$process/comm" 2>/dev/null)"
  done
}
Xvfb :5 -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X5 ] && break; sleep 0.1; done

wan=a45e600c11f7
sn=KVM411A202612160001
mkfifo /tmp/board-control && chown kvoperator: /tmp/board-control
as_operator kv-board-sim --link /tmp/kv-board --tftp-server 127.0.0.1 </tmp/board-control >/tmp/board.out 2>&1 &
exec 3>/tmp/board-control
for _ in $(seq 50); do [ -e /tmp/kv-board ] && break; sleep 0.1; done
mkdir -p /home/kvoperator/.config/kv-station
printf '[SerialPorts]\nExtra=/tmp/kv-board\n' >/home/kvoperator/.config/kv-station/station.ini
chown -R kvoperator: /home/kvoperator/.config

command=$(sed -n 's/^Exec=//p' /usr/share/applications/kv-station.desktop)
as_operator $command >/tmp/station.out 2>&1 &
window=$(timeout 30 runuser -u kvoperator -- env DISPLAY=:5 xdotool search --sync --name '^KV-M411 upgrade' | head -n 1)
[ -n "$window" ] || { echo "the station's window did not appear"; cat /tmp/station.out; exit 1; }
sleep 2
as_operator xdotool mousemove --sync --window "$window" 60 100 click 1
sleep 1
as_operator xdotool type --delay 20 "$wan"
as_operator xdotool type --delay 20 "$sn"
sleep 1
echo "power on" >&3
verdict=
for _ in $(seq 120); do
  verdict=$(as_operator kv-journal find "$wan" 2>/dev/null | tail -n 1 || true)
  outcome=$(cut -f 6 <<<"$verdict") # id, started, station, WAN, SN, outcome, slot
  [[ $outcome == pass ]] && break
  sleep 1
done
echo "kv-journal find $wan: $verdict"
[[ $outcome == pass ]] || { echo "no PASS"; cat /tmp/station.out; exit 1; }
echo PASS

# The operator ends the station; its TFTP server lives on, as it should.
operator_uid=$(id -u kvoperator)
kill -TERM $(processes | awk -v uid="$operator_uid" '$2 == uid && $3 == "kv-station" {print $1}')
sleep 1
echo "running before purge: $(processes | awk '{print $3}' | sort | tr '\n' ' ')"
echo "quit" >&3
exec 3>&-
sleep 1
apt-get purge -y -qq kv-station >/tmp/purge.log 2>&1 || { cat /tmp/purge.log; exit 1; }

left=0
others=$(processes | awk '$3 !~ /^(board-run.sh|bash|awk|cat|Xvfb|sleep)$/')
if [ -n "$others" ]; then echo "left running:"; echo "$others"; left=1; fi
files=$(while read -r path; do if [ -e "$path" ] && [ ! -d "$path" ]; then echo "$path"; fi; done </tmp/package-files)
files+=$(find / -xdev \( -name '*kv-station*' -o -name '*kv-tftp*' -o -name '*kv-journal*' -o -name '*kv-board-sim*' \) \
  -not -path '/home/kvoperator/*' -not -path '/tmp/*' -not -path '/srv/tftp/*' 2>/dev/null || true)
if [ -n "$files" ]; then echo "files left:"; echo "$files"; left=1; fi
ports=$(cat /proc/net/udp /proc/net/udp6 /proc/net/tcp /proc/net/tcp6 | awk 'NR>1 && $1 != "sl" {print $2}')
if [ -n "$ports" ]; then echo "ports still bound (address:port in hex):"; echo "$ports"; left=1; fi
[ "$left" -eq 0 ] && echo "purge left nothing: no process, no file outside the operator's data and /srv/tftp, no bound port"
exit "$left"
RUN
chmod 755 "$root/tmp/board-run.sh"

step "one board, as the operator, in a network namespace of its own"
status=0
unshare --net --pid --fork --mount bash -c "
  mount -t proc proc '$root/proc'
  ip link set lo up
  chroot '$root' /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin /tmp/board-run.sh" || status=$?
step "done: $([ "$status" -eq 0 ] && echo PASS, and nothing left || echo FAILED)"
exit "$status"
