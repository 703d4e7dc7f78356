#!/usr/bin/env python3
"""A pseudo-terminal that stands in for a K-line with nothing on it, for the
end-to-end robustness tests: it writes the device path to PATHFILE, takes
away whatever the program writes (and, with --echo, sends it back the way a
K-line interface with no ECU behind it does), and on SIGUSR1 closes its side
for good, as a USB adapter that is pulled out. SIGTERM ends it. With
--count FILE the number of bytes taken so far is kept in FILE.

Usage: robust_pty.py PATHFILE [--echo] [--count FILE]
"""

import os
import select
import signal
import sys
import time


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    path_file = sys.argv[1]
    echo = "--echo" in sys.argv[2:]
    count_file = None
    if "--count" in sys.argv[2:]:
        count_file = sys.argv[sys.argv.index("--count") + 1]
    taken = 0

    def note_count():
        if count_file is not None:
            with open(count_file + ".part", "w") as f:
                f.write("%d\n" % taken)
            os.rename(count_file + ".part", count_file)

    master, slave = os.openpty()
    name = os.ttyname(slave)
    # Nobody holds the slave but the program under test: its reads see
    # the hang-up once the master is gone.
    os.close(slave)

    state = {"unplugged": False, "stop": False}

    def unplug(_signum, _frame):
        state["unplugged"] = True

    def stop(_signum, _frame):
        state["stop"] = True

    signal.signal(signal.SIGUSR1, unplug)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    note_count()
    with open(path_file + ".part", "w") as f:
        f.write(name + "\n")
    os.rename(path_file + ".part", path_file)

    while not state["stop"]:
        if state["unplugged"]:
            if master >= 0:
                os.close(master)
                master = -1
            time.sleep(0.1)
            continue
        try:
            ready, _, _ = select.select([master], [], [], 0.1)
        except InterruptedError:
            continue
        if not ready:
            continue
        try:
            data = os.read(master, 4096)
        except OSError:
            # No one has the slave open (yet, or any more).
            time.sleep(0.05)
            continue
        if data:
            taken += len(data)
            note_count()
        if echo and data:
            try:
                os.write(master, data)
            except OSError:
                pass
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(0)
