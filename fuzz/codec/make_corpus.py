#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_codec: the worked streams of both framings
and a short text packed by jlha (jlha-utils) as method 3 and method 1."""
import os
import struct
import subprocess
import tempfile
import zlib

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def header(method, data, result):
    return bytes([method]) + struct.pack("<IIII", zlib.crc32(result), len(result), zlib.crc32(data), len(data)) + data


def trailer(method, data, result):
    return bytes([method]) + data + struct.pack("<II", zlib.crc32(result), len(result))


def jlha_lh5(data):
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "t.txt"), "wb") as f:
            f.write(data)
        subprocess.run(["jlha", "a0o5q", "o.lzh", "t.txt"], cwd=work, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, check=True)
        archive = open(os.path.join(work, "o.lzh"), "rb").read()
    size = archive[0]
    packed = struct.unpack("<I", archive[7:11])[0]
    assert archive[2:7] == b"-lh5-" and archive[20] == 0
    return archive[2 + size:2 + size + packed]


aaaa_single = bytes.fromhex("00040000061000")
aaaa_two = bytes.fromhex("00022004301136454010")
text = (b"The setup floppy is written cylinder by cylinder and verified by CRC-32.\n" * 3
        + bytes(range(256)) + b"boot sector\n" * 20)
raw = jlha_lh5(text)
seeds = {
    "aaaa-method3": header(3, aaaa_single, b"aaaa"),
    "aaaa-method1": trailer(1, aaaa_single, b"aaaa"),
    "aaaa-two-codes-method1": trailer(1, aaaa_two, b"aaaa"),
    "abc-method2": header(2, b"abc", b"abc"),
    "abc-method0": trailer(0, b"abc", b"abc"),
    "jlha-text-method3": header(3, raw, text),
    "jlha-text-method1": trailer(1, raw, text),
}
os.makedirs(here, exist_ok=True)
for name, stream in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(stream)
