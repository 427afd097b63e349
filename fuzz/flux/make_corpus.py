#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_flux: the start of a 1.44 MB track (index
mark, sector 1 of cylinder 2, head 0 and the ID of sector 2) as flux bytes at
sampling clocks of 24 and 72 MHz."""
import os

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def crc16(data, crc=0xFFFF):
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


class Track:
    def __init__(self):
        self.cells = []
        self.last = 0

    def byte(self, value, count=1):
        for _ in range(count):
            for bit in range(7, -1, -1):
                data = (value >> bit) & 1
                self.cells += [int(not self.last and not data), data]
                self.last = data

    def raw(self, word, value):
        self.cells += [(word >> bit) & 1 for bit in range(15, -1, -1)]
        self.last = value & 1

    def field(self, mark, body):
        self.byte(0x00, 12)
        for _ in range(3):
            self.raw(0x4489, 0xA1)
        whole = bytes([0xA1, 0xA1, 0xA1, mark]) + body
        crc = crc16(whole)
        for value in whole[3:] + bytes([crc >> 8, crc & 0xFF]):
            self.byte(value)

    def flux(self, ticks):
        """Flux bytes as fuzz_flux reads them: below 0xF0 one byte, else a
        high byte 0xF0 + (n // 256 - 1) and a low byte."""
        out, since = bytearray(), ticks // 2
        for cell in self.cells:
            if cell:
                if since < 0xF0:
                    out.append(since)
                else:
                    out += bytes([0xEF + since // 256, since % 256])
                since = 0
            since += ticks
        return bytes(out)


def main():
    os.makedirs(here, exist_ok=True)
    t = Track()
    t.byte(0x4E, 80)
    t.byte(0x00, 12)
    for _ in range(3):
        t.raw(0x5224, 0xC2)
    t.byte(0xFC)
    t.byte(0x4E, 50)
    t.field(0xFE, bytes([2, 0, 1, 2]))
    t.byte(0x4E, 22)
    t.field(0xFB, bytes((i * 7) & 0xFF for i in range(512)))
    t.byte(0x4E, 108)
    t.field(0xFE, bytes([2, 0, 2, 2]))
    t.byte(0x4E, 4)
    # The first byte picks the clock: 0 is 24 MHz, 1 is 72 MHz.
    with open(os.path.join(here, "track-start-24mhz"), "wb") as f:
        f.write(bytes([0, 2]) + t.flux(24))
    with open(os.path.join(here, "track-start-72mhz"), "wb") as f:
        f.write(bytes([1, 2]) + t.flux(72))


main()
