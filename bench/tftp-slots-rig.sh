#!/usr/bin/env bash
# Measures the ways of serving TFTP per slot when every board has the boot
# loader's same addresses. Root only; every packet stays inside network
# namespaces this script creates and removes again.
#
#   bash bench/tftp-slots-rig.sh [BOARDS=4] [FIRMWARE_KIB=8192]
#
# Each board is a namespace holding one end of a veth pair (eth0,
# 10.10.10.123/24); the other end (slotN) carries 10.10.10.3/24 on the
# station side. Every slot has files of its own. All boards fetch uboot.bin
# and then firmware.img with tftp-hpa's client at the same moment. Printed per
# candidate and board: whose files arrived (by SHA-256) and the transfer time.
set -u
BOARDS=${1:-4}
FIRMWARE_KIB=${2:-8192}
HERE=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" = 0 ] || { echo "tftp-slots-rig: needs root (network namespaces)"; exit 77; }

TAG=kvrig$$
WORK=$(mktemp -d /tmp/kvrig.XXXXXX)
chmod 755 "$WORK"
PIDS=()
NAMESPACES=()

cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
    PIDS=()
    for ns in "${NAMESPACES[@]}"; do ip netns del "$ns" 2>/dev/null; done
    NAMESPACES=()
}
trap 'cleanup; rm -rf "$WORK"' EXIT

newns() { ip netns add "$1" && NAMESPACES+=("$1") && ip -n "$1" link set lo up; }

# Slot folders with files of their own.
for i in $(seq 1 "$BOARDS"); do
    mkdir -p "$WORK/slot$i"
    head -c $((192 * 1024 + i)) /dev/urandom > "$WORK/slot$i/uboot.bin"
    head -c $((FIRMWARE_KIB * 1024 + i)) /dev/urandom > "$WORK/slot$i/firmware.img"
    chmod -R a+rX "$WORK/slot$i"
done
owner_of() { # which slot's file has this digest
    local digest=$1 file=$2
    for i in $(seq 1 "$BOARDS"); do
        [ "$(sha256sum < "$WORK/slot$i/$file" | cut -d' ' -f1)" = "$digest" ] && { echo "slot$i"; return; }
    done
    echo "none"
}

# Boards, with the station ends in one namespace ($1 = station namespace) or
# each in a namespace of its own ($1 = "per-slot").
make_rig() {
    for i in $(seq 1 "$BOARDS"); do
        local station=$1
        [ "$1" = per-slot ] && { station=${TAG}s$i; newns "$station"; }
        newns "${TAG}b$i"
        ip link add "slot$i" netns "$station" type veth peer name eth0 netns "${TAG}b$i"
        ip -n "$station" addr add 10.10.10.3/24 dev "slot$i"
        ip -n "$station" link set "slot$i" up
        ip -n "${TAG}b$i" addr add 10.10.10.123/24 dev eth0
        ip -n "${TAG}b$i" link set eth0 up
    done
    sleep 1 # addresses leave the tentative state
}

# All boards fetch both files at once; one line per board.
fetch_all() {
    local name=$1 fetchers=()
    for i in $(seq 1 "$BOARDS"); do
        (
            out="$WORK/got-$name-$i"; mkdir -p "$out"; cd "$out" || exit
            start=$(date +%s%N)
            ok=1
            for file in uboot.bin firmware.img; do
                timeout 20 ip netns exec "${TAG}b$i" tftp 10.10.10.3 -m binary -c get "$file" "$file" \
                    > "tftp-$file.log" 2>&1 || ok=0
            done
            end=$(date +%s%N)
            u=$(owner_of "$(sha256sum < uboot.bin 2>/dev/null | cut -d' ' -f1)" uboot.bin)
            f=$(owner_of "$(sha256sum < firmware.img 2>/dev/null | cut -d' ' -f1)" firmware.img)
            verdict=wrong; [ "$u" = "slot$i" ] && [ "$f" = "slot$i" ] && [ $ok = 1 ] && verdict=right
            printf '%-22s board %d: uboot.bin from %-5s firmware.img from %-5s %6d ms  %s\n' \
                "$name" "$i" "$u" "$f" $(((end - start) / 1000000)) "$verdict"
        ) &
        fetchers+=($!)
    done
    wait "${fetchers[@]}"
}

start_server() { "$@" > "$WORK/server-$(date +%s%N).log" 2>&1 & PIDS+=($!); }

# (a) one atftpd per slot, each in the namespace of its interface.
make_rig per-slot
for i in $(seq 1 "$BOARDS"); do
    start_server ip netns exec "${TAG}s$i" atftpd --daemon --no-fork --port 69 --bind-address 10.10.10.3 \
        --logfile - --verbose=7 --user nobody --group nogroup "$WORK/slot$i"
done
sleep 0.5
fetch_all "a:netns+atftpd"
cleanup

# (b) one server per slot in a shared namespace, sockets bound to the device.
ST=${TAG}st
newns "$ST"; make_rig "$ST"
for i in $(seq 1 "$BOARDS"); do
    start_server ip netns exec "$ST" python3 "$HERE/tftp_bound_server.py" "slot$i" "$WORK/slot$i"
done
sleep 0.5
fetch_all "b:bindtodevice"
cleanup

newns "$ST"; make_rig "$ST"
for i in $(seq 1 "$BOARDS"); do
    start_server ip netns exec "$ST" python3 "$HERE/tftp_bound_server.py" "slot$i" "$WORK/slot$i" --listen-only
done
sleep 0.5
fetch_all "b-:listener-bound-only"
cleanup

# (c) a VRF per slot, atftpd started in it with ip vrf exec.
newns "$ST"; make_rig "$ST"
if ip -n "$ST" link add vrf-slot1 type vrf table 1001 2> "$WORK/vrf.err"; then
    ip -n "$ST" link del vrf-slot1
    for i in $(seq 1 "$BOARDS"); do
        ip -n "$ST" link add "vrf-slot$i" type vrf table $((1000 + i))
        ip -n "$ST" link set "vrf-slot$i" up
        ip -n "$ST" link set "slot$i" master "vrf-slot$i"
        start_server ip netns exec "$ST" ip vrf exec "vrf-slot$i" atftpd --daemon --no-fork --port 69 \
            --bind-address 10.10.10.3 --logfile - --user nobody --group nogroup "$WORK/slot$i"
    done
    sleep 0.5
    fetch_all "c:vrf+atftpd"
else
    echo "c:vrf+atftpd           not measurable here: $(cat "$WORK/vrf.err")"
fi
cleanup

# (d) one dnsmasq serving every slot's interface from its own folder.
dnsmasq_slots() {
    local args=(--keep-in-foreground --conf-file=/dev/null --port=0 --log-facility=- --pid-file=
                --user=nobody --group=nogroup "$@")
    local interfaces=()
    for i in $(seq 1 "$BOARDS"); do
        interfaces+=("slot$i")
        args+=("--interface=slot$i" "--tftp-root=$WORK/slot$i,slot$i")
    done
    args+=("--enable-tftp=$(IFS=,; echo "${interfaces[*]}")")
    start_server ip netns exec "$ST" dnsmasq "${args[@]}"
}
newns "$ST"; make_rig "$ST"
dnsmasq_slots
sleep 0.5
fetch_all "d:dnsmasq"
cleanup
newns "$ST"; make_rig "$ST"
dnsmasq_slots --bind-interfaces
sleep 0.5
fetch_all "d:dnsmasq-bind-ifaces"
grep -h -i "fail\|error\|refus" "$WORK"/server-*.log | sort -u | head -5
cleanup
