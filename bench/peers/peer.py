#!/usr/bin/python3
"""A board's dialogue driven by pyserial, the way a line engineer writes it.

    peer.py PORT BAUD PAUSE_MS PROMPT REPLY PAUSED [PROMPT REPLY PAUSED ...]

The console is cut into chunks: a chunk ends after 100 ms of silence or at
2048 bytes. When a chunk holds the prompt the dialogue waits for, its reply
is sent, after PAUSE_MS when PAUSED is 1. Prints "ready" once the port is
open; runs until it is ended.
"""
import sys
import time

import serial

QUIET_S = 0.1
CHUNK_SIZE = 2048


def chunks(port):
    while True:
        port.timeout = None
        chunk = port.read(1)
        port.timeout = QUIET_S
        while len(chunk) < CHUNK_SIZE:
            more = port.read(min(max(port.in_waiting, 1), CHUNK_SIZE - len(chunk)))
            if not more:
                break
            chunk += more
        yield chunk


def main():
    name, baud, pause_ms = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rows = list(zip(*[iter(sys.argv[4:])] * 3))
    port = serial.Serial(name, baud)
    print("ready", flush=True)
    step = 0
    for chunk in chunks(port):
        if step == len(rows):
            continue
        prompt, reply, paused = rows[step]
        if prompt.encode("latin-1") not in chunk:
            continue
        if paused == "1":
            time.sleep(pause_ms / 1000)
        port.write(reply.encode("latin-1"))
        step += 1


main()
