#!/usr/bin/env python3
"""A classic (RFC 3489) STUN server behind a modelled NAT, for Tessaly's tests.

It listens on two addresses with two ports each. Every loopback source it hears from gets a
public mapping in 192.0.2.0/24 (so the client finds itself behind NAT), and answers only ever
go to the loopback source a mapping translates to. RESPONSE-ADDRESS names a public address:
the answer reaches its source only while that mapping has not been quiet longer than the
lifetime read from the control file ("-1": never expires). A second word "noise" in that
file sends malformed datagrams and an answer to a transaction id never asked before each real
answer.

usage: nat_stun.py PRIMARY ALTERNATE PORT CONTROL_FILE
It writes "ready" on standard output once all four sockets are bound.
"""
import select
import socket
import struct
import sys
import time

PUBLIC = "192.0.2.1"

primary, alternate, port, control = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
sockets = {}
for ip, p in ((alternate, port + 1), (alternate, port), (primary, port + 1), (primary, port)):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((ip, p))
    sockets[(ip, p)] = s
print("ready", flush=True)

mappings = {}   # loopback source -> public port
sources = {}    # public port -> loopback source
last_seen = {}  # loopback source -> last traffic through the mapping


def control_words():
    try:
        with open(control) as f:
            return f.read().split() or ["-1"]
    except OSError:
        return ["-1"]


def lifetime():
    return float(control_words()[0])


def public_of(source):
    if source not in mappings:
        public_port = 40000 + len(mappings)
        mappings[source] = public_port
        sources[public_port] = source
    return mappings[source]


def address(kind, ip, p):
    return struct.pack("!HHBBH4s", kind, 8, 0, 1, p, socket.inet_aton(ip))


def handle(local, data, source):
    if len(data) < 20:
        return
    kind, length = struct.unpack("!HH", data[:4])
    tid = data[4:20]
    if kind != 0x0001 or length != len(data) - 20:
        return
    change, response = 0, None
    at = 20
    while at + 4 <= len(data):
        t, n = struct.unpack("!HH", data[at:at + 4])
        value = data[at + 4:at + 4 + n]
        if t == 0x0003 and n == 4:
            change = struct.unpack("!I", value)[0]
        elif t == 0x0002 and n == 8:
            response = (socket.inet_ntoa(value[4:8]), struct.unpack("!H", value[2:4])[0])
        at += 4 + n
    now = time.monotonic()
    public_port = public_of(source)
    last_seen[source] = now
    destination = source
    if response is not None:
        if response[0] != PUBLIC or response[1] not in sources:
            return
        destination = sources[response[1]]
        life = lifetime()
        if life >= 0 and now - last_seen.get(destination, 0) > life:
            return
        last_seen[destination] = now
    ip = alternate if change & 0x04 else local[0]
    p = (port + 1 if local[1] == port else port) if change & 0x02 else local[1]
    other_ip = alternate if local[0] == primary else primary
    other_port = port + 1 if local[1] == port else port
    body = (address(0x0001, PUBLIC, public_port) + address(0x0004, ip, p) +
            address(0x0005, other_ip, other_port))
    answer = struct.pack("!HH", 0x0101, len(body)) + tid + body
    if "noise" in control_words()[1:]:
        for bad in noise(tid):
            sockets[(ip, p)].sendto(bad, destination)
    sockets[(ip, p)].sendto(answer, destination)


def noise(tid):
    """What a client must ignore: broken messages, and a good one for another transaction."""
    def message(body, length=None, t=tid):
        return struct.pack("!HH", 0x0101, len(body) if length is None else length) + t + body
    wrong_family = struct.pack("!HHBBH4s", 0x0001, 8, 0, 2, 1, socket.inet_aton(PUBLIC))
    short_address = struct.pack("!HHBBH3s", 0x0001, 7, 0, 1, 1, b"\xc0\x00\x02")
    other = tid[:15] + bytes([tid[15] ^ 1])
    return [message(b"")[:19],
            message(address(0x0001, "192.0.2.99", 1), length=4),
            message(struct.pack("!HH", 0x0001, 16) + b"\0" * 8),
            message(short_address),
            message(wrong_family),
            message(struct.pack("!HH", 0x8022, 2024) + b"x" * 2024),
            message(address(0x0001, "192.0.2.99", 1), t=other)]


while True:
    readable, _, _ = select.select(list(sockets.values()), [], [])
    for s in readable:
        data, source = s.recvfrom(4096)
        handle(s.getsockname(), data, source)
