#!/usr/bin/env python3
"""Relays frames between two modules through a running broker and checks them byte for byte.

    bus-probe.py RUN_ROOT

Connects as the SIP program (module 5) and the UI program (module 6) to RUN_ROOT/var/run/,
waits until each slot is served (a frame to itself comes back), then sends a frame each way and
a payload larger than one socket write. Exits 0 when every frame arrived unchanged.
"""
import socket
import struct
import sys
import time

HEADER = struct.Struct("<2sBBII")  # magic, src, dst, payload length, seq: little-endian
MAGIC = b"\xde\x6f"


def connect(path, deadline):
    while True:
        try:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(path)
            s.settimeout(10)
            return s
        except OSError:
            s.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def send(s, src, dst, payload, seq):
    s.sendall(HEADER.pack(MAGIC, src, dst, len(payload), seq) + payload)


def read_exact(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise EOFError("broker closed the connection")
        data += chunk
    return data


def recv(s):
    magic, src, dst, length, seq = HEADER.unpack(read_exact(s, HEADER.size))
    if magic != MAGIC:
        raise ValueError("bad magic %r" % magic)
    return src, dst, seq, read_exact(s, length)


def main():
    root = sys.argv[1]
    deadline = time.monotonic() + 30
    voip = connect(root + "/var/run/voip.sock", deadline)
    phone = connect(root + "/var/run/phone.sock", deadline)
    for s, module in ((voip, 5), (phone, 6)):
        send(s, module, module, b"\x7f", 0xFFFF0001)
        got = recv(s)
        assert got == (module, module, 0xFFFF0001, b"\x7f"), got
    cases = [(voip, 5, phone, 6, b"\x2a" + bytes(range(256)), 0x01020304),
             (phone, 6, voip, 5, b"\x2b" + b"reply", 0xA0B0C0D0),
             (voip, 5, phone, 6, b"\x2c" + bytes(i % 251 for i in range(300000)), 7)]
    for sender, src, receiver, dst, payload, seq in cases:
        send(sender, src, dst, payload, seq)
        got = recv(receiver)
        if got != (src, dst, seq, payload):
            print("bus-probe: frame %d -> %d changed on the way: %r" % (src, dst, got[:3]))
            return 1
    print("bus-probe: %d frames relayed unchanged" % len(cases))
    return 0


if __name__ == "__main__":
    sys.exit(main())
