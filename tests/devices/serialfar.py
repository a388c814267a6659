#!/usr/bin/env python3
"""The far end of a serial test: reads 256 bytes (every value once, in
order) from the terminal named, within a time limit, then answers with
00 'reply' FF. Exits 1 when the bytes were not those."""
import os
import select
import sys
import time
import tty

fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)  # discards what is waiting: the test starts the port after this line
print("far end: ready", flush=True)
got = b""
until = time.monotonic() + float(sys.argv[2] if len(sys.argv) > 2 else 20)
while len(got) < 256 and time.monotonic() < until:
    ready, _, _ = select.select([fd], [], [], 0.1)
    if ready:
        got += os.read(fd, 512)
if got != bytes(range(256)):
    print(f"far end: got {len(got)} bytes: {got[:32].hex()}...", flush=True)
    sys.exit(1)
print("far end: all 256 byte values arrived in order", flush=True)
time.sleep(0.2)  # the port's first read finds nothing, then the answer comes
os.write(fd, b"\x00reply\xff")
time.sleep(1)
