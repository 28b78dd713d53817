#!/usr/bin/env bash
# Installs, builds and starts the station with a simulated board attached:
# the board's console is the port "<demo>/kv-board" in the port list, and the
# station's TFTP server serves sample files on 127.0.0.1. The demo keeps its
# own settings and files in a folder of its own.
#   station.sh           the demo
#   station.sh --slots N the demo with N slots (2 to 8), a simulated board in each
#   station.sh --real    the station alone, with the user's own settings
set -euo pipefail
cd "$(dirname "$0")/.."
# Only the programs the demo runs, and only the packages they need.
bash scripts/build.sh kv-station kv-board-sim kv-journal

if [ "${1:-}" = "--real" ]; then
  exec build/kv-station
fi

pids=()
cleanup() { [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true; }
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No screen here: run on a virtual one, e.g. for screenshots with
  # `DISPLAY=:$display xwd -root | convert xwd:- shot.png`.
  display=99
  while [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
  size=1600x900
  [ "${1:-}" != "--slots" ] || size=1920x1080 # the window of slots is wider
  Xvfb ":$display" -screen 0 "${size}x24" >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=":$display"
  echo "station: no display found; running on virtual display $DISPLAY"
  sleep 1
fi

demo=${TMPDIR:-/tmp}/kv-station-demo-$(id -u)
port=6969
bash scripts/demo-files.sh "$demo" "$port"

slots=0
if [ "${1:-}" = "--slots" ]; then
  slots=${2:-4}
  [[ $slots =~ ^[2-8]$ ]] || { echo "station: --slots takes 2 to 8" >&2; exit 2; }
  # The demo's boards share one TFTP server on 127.0.0.1; on a line each
  # slot is served through its own interface (docs/multi-slot.md).
  for n in $(seq "$slots"); do printf '
[Slot%d]
Port=%s
' "$n" "$demo/kv-board$n"; done \
    >> "$demo/config/kv-station/station.ini"
fi

# The boards: each a window with its Power button and fault switches.
boards=("$demo/kv-board")
[ "$slots" -eq 0 ] || boards=($(for n in $(seq "$slots"); do echo "$demo/kv-board$n"; done))
for board in "${boards[@]}"; do
  build/kv-board-sim --gui --link "$board" --tftp-server 127.0.0.1 --tftp-port "$port" </dev/null >/dev/null &
  pids+=($!)
  for _ in $(seq 50); do [ -e "$board" ] && break; sleep 0.1; done
done

if [ "$slots" -eq 0 ]; then
  echo "station: open port $demo/kv-board, scan a MAC and a serial number, then press Power on the board"
else
  echo "station: $slots slots; for each: F<n> (or type SLOT-<n>), open its port, scan a MAC and a serial"
  echo "         number, then press Power on that board (the board windows open stacked: move them apart)"
fi
echo "station: the demo's journal: build/kv-journal --file $demo/data/kv-station/journal.sqlite3 stats"
echo "         (find MAC|SN, show ID, export --since DATE; see build/kv-journal --help)"
XDG_CONFIG_HOME="$demo/config" XDG_CONFIG_DIRS="$demo/system" XDG_DATA_HOME="$demo/data" build/kv-station || true
# A real station leaves its TFTP server running; the demo's goes with the demo.
pkill -x -f "/usr/sbin/atftpd --daemon --no-fork --port $port --bind-address 127.0.0.1 $demo/tftp" || true
