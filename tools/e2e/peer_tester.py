#!/usr/bin/env python3
"""A tester of the block-protocol family on a dumb K-line interface, written
apart from the console and set up the way such tools often are, to drive
corvane-sim's pseudo-terminal as they would:

  --speed termios2  4800 baud through TCSETS2 with BOTHER (c_ospeed 4800);
  --speed termios   4800 baud through tcsetattr with B4800;
  --wake iflush     the address 0x10 at 5 baud as break requests, then a
                    flush of the input queue only (TCIFLUSH);
  --wake ioflush    the same breaks, then a flush of both queues;
  --faults ecu      after the tester's acknowledgement of a fault frame the
                    ECU keeps the turn: it sends the next fault frame or a
                    frame with title 0x09 to end; an empty memory is a fault
                    frame without records;
  --faults console  the acknowledgement and the next read request go out
                    back to back; a frame with title 0x09 ends the read;
  --flush-often     an input flush right after the set-up and before each
                    request, as careful tools do.

The session: wake-up, sync and key bytes, the complement of key byte 2, the
identification frames up to the ECU's 0x09, a RAM read (--ram ADDR:HEX..
checks the bytes), an idle acknowledgement, the fault read (--codes HEX,..
the codes it must find), a clear, and the fault read again (now empty).
Each byte written must come back as its echo; every step has a time-out.

Exit status 0 when every step went as the protocol says; 1 with one line
"FAIL: step: what happened" on standard error; 2 for a bad command line.

Usage: peer_tester.py [options] DEVICE
"""

import argparse
import fcntl
import os
import select
import struct
import sys
import termios
import time

BYTE_TIMEOUT_S = 3.0
FRAME_END = 0x03
TITLE_READ_RAM = 0x01
TITLE_CLEAR = 0x05
TITLE_READ_FAULTS = 0x07
TITLE_ACK = 0x09
TITLE_RAM_REPLY = 0xFE
TITLE_FAULTS = 0xFC

# struct termios2 of <asm/termbits.h>: four flag words, the line
# discipline, 19 control characters, then the input and output speeds.
TERMIOS2 = struct.Struct("IIIIB19sII")
BOTHER = 0o010000
IBSHIFT = 16


def ioc(direction, number, size):
    """An ioctl number in the common Linux encoding (x86, ARM, RISC-V)."""
    return (direction << 30) | (size << 16) | (ord("T") << 8) | number


TCGETS2 = ioc(2, 0x2A, TERMIOS2.size)
TCSETS2 = ioc(1, 0x2B, TERMIOS2.size)
# The line held at break and let go again; Python's termios lacks them.
TIOCSBRK = getattr(termios, "TIOCSBRK", 0x5427)
TIOCCBRK = getattr(termios, "TIOCCBRK", 0x5428)


class Failure(Exception):
    pass


class Tester:
    def __init__(self, fd, flush_often):
        self.fd = fd
        self.counter = 0
        self.flush_often = flush_often
        self.step = "set-up"

    def fail(self, what):
        raise Failure("%s: %s" % (self.step, what))

    def read_byte(self, what):
        ready, _, _ = select.select([self.fd], [], [], BYTE_TIMEOUT_S)
        if not ready:
            self.fail("no %s within %.0f s" % (what, BYTE_TIMEOUT_S))
        data = os.read(self.fd, 1)
        if not data:
            self.fail("the device ended while waiting for %s" % what)
        return data[0]

    def write_byte(self, byte):
        os.write(self.fd, bytes([byte]))
        echo = self.read_byte("echo of %02X" % byte)
        if echo != byte:
            self.fail("echo %02X of %02X" % (echo, byte))

    def send_byte(self, byte, acknowledged):
        self.write_byte(byte)
        if acknowledged:
            answer = self.read_byte("complement of %02X" % byte)
            if answer != byte ^ 0xFF:
                self.fail("complement %02X of %02X" % (answer, byte))

    def receive_byte(self, acknowledged, what):
        byte = self.read_byte(what)
        if acknowledged:
            self.write_byte(byte ^ 0xFF)
        return byte

    def send_frame(self, title, data=()):
        if self.flush_often:
            termios.tcflush(self.fd, termios.TCIFLUSH)
        frame = [len(data) + 3, self.counter, title] + list(data)
        for byte in frame:
            self.send_byte(byte, True)
        self.send_byte(FRAME_END, False)

    def receive_frame(self, what):
        length = self.receive_byte(True, "length byte of %s" % what)
        if length < 3 or length > 15:
            self.fail("%s with length %02X" % (what, length))
        frame = [length]
        for _ in range(length - 1):
            frame.append(self.receive_byte(True, "byte %d of %s" % (len(frame), what)))
        end = self.receive_byte(False, "end byte of %s" % what)
        if end != FRAME_END:
            self.fail("%s ends with %02X" % (what, end))
        self.counter = (frame[1] + 1) & 0xFF
        return frame[2], frame[3:]

    def expect(self, title, data, wanted, what):
        if title != wanted:
            self.fail("%s has title %02X, not %02X (data %s)" % (what, title, wanted, bytes(data).hex()))


def set_line(fd, how):
    if how == "termios":
        attrs = termios.tcgetattr(fd)
        attrs[0] = 0
        attrs[1] = 0
        attrs[2] = termios.CS8 | termios.CREAD | termios.CLOCAL
        attrs[3] = 0
        attrs[4] = attrs[5] = termios.B4800
        attrs[6][termios.VMIN] = 1
        attrs[6][termios.VTIME] = 0
        termios.tcsetattr(fd, termios.TCSANOW, attrs)
        return
    raw = bytearray(TERMIOS2.size)
    fcntl.ioctl(fd, TCGETS2, raw)
    iflag, oflag, cflag, lflag, line, cc, ispeed, ospeed = TERMIOS2.unpack(bytes(raw))
    cflag &= ~(termios.CBAUD | (termios.CBAUD << IBSHIFT) | termios.CSIZE | termios.PARENB | termios.CSTOPB
               | termios.CRTSCTS)
    cflag |= BOTHER | termios.CS8 | termios.CREAD | termios.CLOCAL
    cc = bytearray(cc)
    cc[termios.VMIN] = 1
    cc[termios.VTIME] = 0
    fcntl.ioctl(fd, TCSETS2, TERMIOS2.pack(0, 0, cflag, 0, line, bytes(cc), 4800, 4800))
    fcntl.ioctl(fd, TCGETS2, raw)
    if TERMIOS2.unpack(bytes(raw))[7] != 4800:
        raise Failure("set-up: TCSETS2 did not take 4800 baud")


def wake_up(fd, flush):
    """The address 0x10 at 5 baud, least significant bit first, by breaks."""
    levels = [1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0]  # idle, start bit, 0x10
    for level in levels:
        fcntl.ioctl(fd, TIOCCBRK if level else TIOCSBRK)
        time.sleep(0.2)
    fcntl.ioctl(fd, TIOCCBRK)  # the stop bit
    termios.tcflush(fd, termios.TCIFLUSH if flush == "iflush" else termios.TCIOFLUSH)


def read_faults(t, turn):
    """The records of one read of the fault memory, in the turn asked for."""
    records = []
    frames = 0
    t.send_frame(TITLE_READ_FAULTS)
    title, data = t.receive_frame("answer to the fault read")
    if turn == "ecu":
        # Every fault frame, the empty one too, is acknowledged; the ECU
        # then sends the next one or its 0x09.
        while title != TITLE_ACK:
            t.expect(title, data, TITLE_FAULTS, "fault frame %d" % (frames + 1))
            frames += 1
            records += [data[i:i + 5] for i in range(0, len(data) - 4, 5)]
            t.send_frame(TITLE_ACK)
            title, data = t.receive_frame("frame after the acknowledgement of fault frame %d" % frames)
        if frames == 0:
            t.fail("the ECU ended the read with 0x09, not with a fault frame")
        return records
    while title != TITLE_ACK:
        t.expect(title, data, TITLE_FAULTS, "fault frame %d" % (frames + 1))
        frames += 1
        records += [data[i:i + 5] for i in range(0, len(data) - 4, 5)]
        t.send_frame(TITLE_ACK)
        t.send_frame(TITLE_READ_FAULTS)
        title, data = t.receive_frame("answer to fault read request %d" % (frames + 1))
    return records


def session(fd, options):
    t = Tester(fd, options.flush_often)
    set_line(fd, options.speed)
    if options.flush_often:
        termios.tcflush(fd, termios.TCIFLUSH)

    t.step = "wake-up"
    wake_up(fd, options.wake)
    sync = t.read_byte("sync byte")
    if sync != 0x55:
        t.fail("sync byte %02X" % sync)
    t.read_byte("key byte 1")
    key2 = t.read_byte("key byte 2")
    t.write_byte(key2 ^ 0xFF)

    t.step = "identification"
    while True:
        title, data = t.receive_frame("identification frame")
        if title == TITLE_ACK:
            break
        t.send_frame(TITLE_ACK)

    t.step = "RAM read"
    address, want = options.ram
    t.send_frame(TITLE_READ_RAM, [len(want), address >> 8, address & 0xFF])
    title, data = t.receive_frame("RAM reply")
    t.expect(title, data, TITLE_RAM_REPLY, "RAM reply")
    if bytes(data) != want:
        t.fail("RAM %04X holds %s, not %s" % (address, bytes(data).hex(), want.hex()))

    t.step = "idle acknowledgement"
    t.send_frame(TITLE_ACK)
    title, data = t.receive_frame("answer to the acknowledgement")
    t.expect(title, data, TITLE_ACK, "answer to the acknowledgement")

    t.step = "fault read"
    codes = [r[0] for r in read_faults(t, options.faults)]
    if codes != options.codes:
        t.fail("codes %s, not %s" % (bytes(codes).hex(), bytes(options.codes).hex()))

    t.step = "clear"
    t.send_frame(TITLE_CLEAR)
    title, data = t.receive_frame("answer to the clear")
    t.expect(title, data, TITLE_ACK, "answer to the clear")

    t.step = "fault read after the clear"
    left = read_faults(t, options.faults)
    if left:
        t.fail("%d records left" % len(left))


def parse_ram(text):
    address, _, values = text.partition(":")
    return int(address, 16), bytes.fromhex(values.replace(",", ""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--speed", choices=["termios2", "termios"], default="termios2")
    parser.add_argument("--wake", choices=["iflush", "ioflush"], default="iflush")
    parser.add_argument("--faults", choices=["ecu", "console"], default="ecu")
    parser.add_argument("--flush-often", action="store_true")
    parser.add_argument("--ram", type=parse_ram, required=True)
    parser.add_argument("--codes", type=lambda s: list(bytes.fromhex(s.replace(",", ""))), default=[])
    parser.add_argument("device")
    options = parser.parse_args()
    fd = os.open(options.device, os.O_RDWR | os.O_NOCTTY)
    try:
        session(fd, options)
    except Failure as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        return 1
    finally:
        os.close(fd)
    print("session complete")
    return 0


if __name__ == "__main__":
    sys.exit(main())
