#!/usr/bin/env bash
# Installs, builds and starts the station with a simulated board attached:
# the board's console is the port "<demo>/kv-board" in the port list, and the
# station's TFTP server serves sample files on 127.0.0.1. The demo keeps its
# own settings and files in a folder of its own.
#   station.sh           the demo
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
  Xvfb ":$display" -screen 0 1600x900x24 >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=":$display"
  echo "station: no display found; running on virtual display $DISPLAY"
  sleep 1
fi

demo=${TMPDIR:-/tmp}/kv-station-demo-$(id -u)
port=6969
bash scripts/demo-files.sh "$demo" "$port"

# The board: a window with its Power button and fault switches.
build/kv-board-sim --gui --link "$demo/kv-board" --tftp-server 127.0.0.1 --tftp-port "$port" </dev/null >/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -e "$demo/kv-board" ] && break; sleep 0.1; done

echo "station: open port $demo/kv-board, scan a MAC and a serial number, then press Power on the board"
echo "station: the demo's journal: build/kv-journal --file $demo/data/kv-station/journal.sqlite3 stats"
echo "         (find MAC|SN, show ID, export --since DATE; see build/kv-journal --help)"
XDG_CONFIG_HOME="$demo/config" XDG_CONFIG_DIRS="$demo/system" XDG_DATA_HOME="$demo/data" build/kv-station || true
# A real station leaves its TFTP server running; the demo's goes with the demo.
pkill -x -f "/usr/sbin/atftpd --daemon --no-fork --port $port --bind-address 127.0.0.1 $demo/tftp" || true
