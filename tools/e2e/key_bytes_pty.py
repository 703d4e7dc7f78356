#!/usr/bin/env python3
"""The far side of a pseudo-terminal for the key read on a COM port: an
interface and an ECU reduced to what the read needs. It prints the device
path on its first line, then answers each byte the program writes:

  0xC1  the sync byte 0x55 alone;
  0xC6  the sync byte, then after SPLIT_MS the other five of the ECU's
        answer (key bytes 0x01 0x8A, and sync and keys repeated);
  else  the byte itself, as the interface's echo.

SIGTERM ends it.

Usage: key_bytes_pty.py
"""

import os
import select
import signal
import sys
import time
import tty

CUE_SYNC_ONLY = 0xC1
CUE_SPLIT = 0xC6
SPLIT_MS = 400
ANSWER = bytes([0x55, 0x01, 0x8A, 0x55, 0x01, 0x8A])


def main():
    if len(sys.argv) > 1:
        print(__doc__, file=sys.stderr)
        return 2
    master, slave = os.openpty()
    # The slave stays open here too, so the program's closes between its
    # cases are no hang-up; raw until the program sets its own modes.
    tty.setraw(slave)
    print(os.ttyname(slave), flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

    while True:
        ready, _, _ = select.select([master], [], [])
        if not ready:
            continue
        for byte in os.read(master, 256):
            if byte == CUE_SYNC_ONLY:
                os.write(master, ANSWER[:1])
            elif byte == CUE_SPLIT:
                os.write(master, ANSWER[:1])
                time.sleep(SPLIT_MS / 1000)
                os.write(master, ANSWER[1:])
            else:
                os.write(master, bytes([byte]))


if __name__ == "__main__":
    sys.exit(main())
