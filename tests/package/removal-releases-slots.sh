# Serves a slot through the packaged helper, as a station does, beside a kv-*
# namespace that is no slot's, then removes the package with its prerm.
# Prints what removal left that it should not have; nothing when all is well.
# Run as root in network, mount and process namespaces of its own
# (tst_package): the helper gives interfaces back to pid 1's namespace.
#   removal-releases-slots.sh HELPER PRERM FOLDER
set -eu
helper=$1 prerm=$2 folder=$3
mkdir -p /run/netns && mount -t tmpfs kv-test /run/netns
ip link add kvslot1 type veth peer name kvboard1
ip link add kvother type veth peer name kvotherpeer
ip netns add kv-kvother && ip link set dev kvother netns kv-kvother
# The server's parent reaps it at once, as sudo does.
( "$helper" serve kvslot1 "$folder" 5 >/dev/null 2>&1; true ) &
# The server itself, not a command the helper runs in the namespace first.
server=
for _ in $(seq 50); do
  for pid in $(ip netns pids kv-kvslot1 2>/dev/null); do
    [ "$(readlink "/proc/$pid/exe")" = /usr/sbin/atftpd ] && server=$pid
  done
  [ -n "$server" ] && break
  sleep 0.1
done
[ -n "$server" ] || { echo "the slot's server did not start"; exit 1; }
sh "$prerm" remove
[ ! -e "/proc/$server" ] || echo "the slot's server still runs"
[ ! -e /run/netns/kv-kvslot1 ] || echo "namespace kv-kvslot1 is still there"
ip link show dev kvslot1 >/dev/null 2>&1 || echo "kvslot1 did not come back"
[ -e /run/netns/kv-kvother ] || echo "namespace kv-kvother, no slot's, was removed"
