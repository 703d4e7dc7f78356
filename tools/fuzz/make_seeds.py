#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the session fuzz target into
tools/fuzz/corpus/: sound sessions and a few odd ones, each the four-byte
header of fuzz_session.cpp followed by the ECU's side of the K-line in the
order the system reads it (the fake line adds the interface's echoes)."""

import os
import sys

FRAME_END = 0x03
TITLE_READ_RAM = 0x01
TITLE_CLEAR_ERRORS = 0x05
TITLE_READ_ERRORS = 0x07
TITLE_ACK = 0x09


class Ecu:
    """The far side of one session: what the ECU sends, byte by byte."""

    def __init__(self):
        self.out = bytearray()
        self.counter = 0  # the system's frame_counter
        self.ecu_counter = 1

    def handshake(self, answer=(0x55, 0x01, 0x8A, 0x00, 0x00, 0x00)):
        self.out += bytes(answer)

    def frame(self, title, data, length=None, end=FRAME_END):
        """A frame the ECU sends; the system answers every byte but the end."""
        if length is None:
            length = len(data) + 3
        self.out += bytes([length, self.ecu_counter, title]) + bytes(data) + bytes([end])
        self.counter = (self.ecu_counter + 1) & 0xFF
        self.ecu_counter = (self.ecu_counter + 2) & 0xFF

    def raw(self, data):
        self.out += bytes(data)

    def answer(self, title, data=()):
        """The ECU's complements to a frame the system sends."""
        frame = [len(data) + 3, self.counter, title] + list(data)
        self.out += bytes((~b) & 0xFF for b in frame)

    def identification(self, lengths=(15, 15, 9)):
        for length in lengths:
            self.frame(0xF6, bytes(range(0x30, 0x30 + length - 3)))
            self.answer(TITLE_ACK)
        self.frame(TITLE_ACK, b"")

    def live_pass(self, ram=None):
        self.answer(TITLE_READ_RAM, (10, 0x20, 0x00))
        self.frame(0xFE, ram[:10] if ram else bytes([0x20, 0x50, 0x90, 0x80, 0x40, 0x60, 0x70, 0x30, 0x00, 0x20]))
        self.answer(TITLE_READ_RAM, (7, 0x20, 0x10))
        self.frame(0xFE, ram[10:17] if ram else bytes([0x96, 0x10, 0x80, 0x40, 0x20, 0x10, 0x00]))

    def error_pass(self, fault_frames):
        self.answer(TITLE_READ_ERRORS)
        for records in fault_frames:
            self.frame(0xFC, records)
            self.answer(TITLE_ACK)
            self.answer(TITLE_READ_ERRORS)
        self.frame(TITLE_ACK, b"")

    def clear(self):
        self.answer(TITLE_CLEAR_ERRORS)
        self.frame(TITLE_ACK, b"")


def header(flags=0, d_poll=0, q_poll=22, long_argument=0):
    return bytes([flags, d_poll, (q_poll - 1) % 64, long_argument])


FAULTS = [
    bytes([0x1C, 0x04, 0x00, 0x00, 0x03]),
    bytes([0x02, 0x03, 0x00, 0x00, 0x40, 0x2D, 0x08, 0x00, 0x00, 0xFF]),
    bytes([0x0D, 0x00, 0x00, 0x00, 0x50, 0xC8, 0x00, 0x00, 0x00, 0x01]),
]


def full_session(passes=21, d_at=None, faults=FAULTS, ident=(15, 15, 9)):
    ecu = Ecu()
    ecu.handshake()
    ecu.identification(ident)
    for i in range(1, passes + 1):
        if d_at is not None and i == d_at:
            ecu.clear()
        ecu.live_pass()
        if i % 20 == 0:
            ecu.error_pass(faults)
    return ecu.out


def seeds():
    yield "silent", header(q_poll=3)
    yield "full_session", header(q_poll=22) + full_session(21)
    yield "clear_key", header(d_poll=5, q_poll=23) + full_session(21, d_at=5)
    yield "no_echo", header(flags=0x01, q_poll=4) + full_session(3)
    yield "no_argument", header(flags=0x02, q_poll=3) + full_session(2)
    yield "argument_120", header(flags=0x04, q_poll=3, long_argument=20) + full_session(2)
    yield "argument_121", header(flags=0x04, q_poll=3, long_argument=21)
    yield "open_fails", header(flags=0x08, q_poll=4) + bytes([0x55])

    ecu = Ecu()
    ecu.handshake()
    for _ in range(40):
        ecu.frame(0xF6, b"")
        ecu.answer(TITLE_ACK)
    yield "identification_empty_frames", header(q_poll=2) + ecu.out

    for length in (0x00, 0x01, 0x02, 0x10, 0x7F, 0x80, 0xFF):
        ecu = Ecu()
        ecu.handshake()
        ecu.frame(0xF6, bytes(12), length=length)
        ecu.raw(bytes(range(0x40, 0x60)))
        yield "identification_length_%02x" % length, header(q_poll=3) + ecu.out

        ecu = Ecu()
        ecu.handshake()
        ecu.identification()
        ecu.answer(TITLE_READ_RAM, (10, 0x20, 0x00))
        ecu.frame(0xFE, bytes(10), length=length)
        ecu.raw(bytes(range(0x40, 0x60)))
        yield "ram_length_%02x" % length, header(q_poll=3) + ecu.out

    ecu = Ecu()
    ecu.handshake()
    ecu.identification()
    for i in range(1, 21):
        ecu.live_pass()
    ecu.answer(TITLE_READ_ERRORS)
    for _ in range(30):
        ecu.frame(0xFC, FAULTS[1] + bytes(2), length=15)
        ecu.answer(TITLE_ACK)
        ecu.answer(TITLE_READ_ERRORS)
    yield "endless_fault_memory", header(q_poll=22) + ecu.out

    ecu = Ecu()
    ecu.handshake()
    ecu.identification()
    ecu.answer(TITLE_READ_RAM, (10, 0x20, 0x00))
    ecu.raw([0x0D, 0x05, 0xFE, 0x01, 0x02])
    yield "silent_mid_ram_reply", header(q_poll=3) + ecu.out

    ecu = Ecu()
    ecu.handshake()
    ecu.identification()
    ecu.raw([0x00, 0x11, 0x22, 0x33, 0x44, 0x55])
    yield "wrong_complements", header(q_poll=3) + ecu.out


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, "seed_" + name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
