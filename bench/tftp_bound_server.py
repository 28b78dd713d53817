#!/usr/bin/env python3
"""Prototype TFTP read server (RFC 1350, octet, 512-byte blocks) whose
sockets are bound to one network device with SO_BINDTODEVICE, for the
per-slot measurement in tftp-slots-rig.sh. One process per slot.

  tftp_bound_server.py DEVICE FOLDER [--listen-only]

--listen-only binds only the listening socket, not the per-transfer one, to
show where the replies of an unbound transfer socket go when every slot's
interface carries the same address.
"""
import os
import socket
import struct
import sys
import threading

SO_BINDTODEVICE = getattr(socket, "SO_BINDTODEVICE", 25)


def bound_socket(device, port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    if device:
        sock.setsockopt(socket.SOL_SOCKET, SO_BINDTODEVICE, device.encode())
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("0.0.0.0", port))
    return sock


def serve(device, folder, client, name):
    sock = bound_socket(device, 0)
    sock.settimeout(1.0)
    path = os.path.join(folder, os.path.basename(name))
    try:
        data = open(path, "rb").read()
    except OSError:
        sock.sendto(struct.pack("!HH", 5, 1) + b"File not found\0", client)
        return
    block = 1
    while True:
        chunk = data[(block - 1) * 512:block * 512]
        packet = struct.pack("!HH", 3, block & 0xFFFF) + chunk
        for _ in range(5):
            sock.sendto(packet, client)
            try:
                reply, sender = sock.recvfrom(516)
            except socket.timeout:
                continue
            if sender == client and reply[:2] == b"\0\4" and struct.unpack("!H", reply[2:4])[0] == block & 0xFFFF:
                break
        else:
            return
        if len(chunk) < 512:
            return
        block += 1


def main():
    device, folder = sys.argv[1], sys.argv[2]
    transfer_device = None if "--listen-only" in sys.argv else device
    listener = bound_socket(device, 69)
    while True:
        request, client = listener.recvfrom(1024)
        if request[:2] != b"\0\1":
            continue
        name = request[2:].split(b"\0")[0].decode("latin-1")
        threading.Thread(target=serve, args=(transfer_device, folder, client, name), daemon=True).start()


if __name__ == "__main__":
    main()
