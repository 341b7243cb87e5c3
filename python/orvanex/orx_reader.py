#!/usr/bin/env python3
"""Reads the files of Orvanex: a measurement data file (*.orx), the
configuration file orvanex.ini and the calibration file kvel.cal.

    python3 orx_reader.py data FILE.orx          prints the file as JSON
    python3 orx_reader.py config orvanex.ini
    python3 orx_reader.py calibration kvel.cal

Reals come back as the exact doubles the 6-byte reals hold, texts as str.
"""
import json
import math
import struct
import sys


def real6(b):
    """The 6-byte real: byte 0 the exponent biased by 129 (0: the value 0),
    bytes 1-5 a little-endian field, sign in its top bit, 39-bit fraction."""
    if b[0] == 0:
        return 0.0
    field = int.from_bytes(b[1:6], "little")
    fraction = 1 + (field & (2**39 - 1)) / 2**39
    return math.ldexp(-fraction if field >> 39 else fraction, b[0] - 129)


def text(b, size):
    """A zero-terminated field of `size` bytes in Windows-1252; the bytes the
    code page leaves undefined stand for the C1 controls of their number."""
    raw = bytes(b[: size - 1]).split(b"\0", 1)[0]
    return "".join(bytes([c]).decode("cp1252", "ignore") or chr(c) for c in raw)


class Fields:
    """Reads fields one after another from `b`, starting at `at`."""

    def __init__(self, b, at=0):
        self.b, self.at = b, at

    def take(self, size):
        chunk = self.b[self.at : self.at + size]
        if len(chunk) < size:
            raise ValueError("the file is truncated at offset %d" % self.at)
        self.at += size
        return chunk

    def text(self, size):
        return text(self.take(size), size)

    def real(self):
        return real6(self.take(6))

    def int(self, fmt):
        return struct.unpack("<" + fmt, self.take(struct.calcsize(fmt)))[0]


def method_record(f):
    """A MethodRecord, 1634 bytes."""
    r = {}
    for name in ("TimeMinText", "TimeMaxText", "PotentialMinText", "PotentialMaxText",
                 "CurrentMinText", "CurrentMaxText"):
        r[name] = f.text(21)
    r["ProgramText"] = f.text(501)
    r["Period"] = f.real()
    r["Description"] = f.text(1001)
    return r


def settings(f):
    """The Settings, 240 bytes: electrodes, ADC input, data directory, the graph
    style (84 bytes) and the page layout (86 bytes)."""
    s = {"Electrodes": f.int("B"), "AdcInput": f.int("B"), "DataDirectory": f.text(68)}
    s["MarkType"], s["AxisPartition"] = f.int("h"), f.int("h")
    for name in ("DataLineColour", "ProgramLineColour", "MarkLineColour", "BackgroundColour"):
        s[name] = f.int("I")
    s["CustomColours"] = [f.int("I") for _ in range(16)]
    for name in ("FrameWidth", "FrameHeight", "LeftMargin", "TopMargin"):
        s[name] = f.real()
    font = {}
    for name in ("Height", "Width", "Escapement", "Orientation", "Weight"):
        font[name] = f.int("h")
    for name in ("Italic", "Underline", "StrikeOut", "CharSet", "OutPrecision",
                 "ClipPrecision", "Quality", "PitchAndFamily"):
        font[name] = f.int("B")
    font["FaceName"] = f.text(32)
    s["ReportFont"] = font
    for name in ("FontColour", "PrintDataLineColour", "PrintProgramLineColour"):
        s[name] = f.int("I")
    return s


def read_data_file(path):
    """The list header, the points as (time s, current A, potential V) and the
    record. Bytes after the record item are not read."""
    with open(path, "rb") as file:
        f = Fields(file.read())
    tag, count, capacity, growth = (f.int("H"), f.int("h"), f.int("h"), f.int("h"))
    if tag != 50:
        raise ValueError("not a measurement data file (list tag %d)" % tag)
    if not 1 <= count <= 16001:
        raise ValueError("item count %d" % count)
    points = []
    for k in range(count - 1):
        item = f.int("H")
        if item != 630:
            raise ValueError("item %d has the tag %d, not a point's 630" % (k + 1, item))
        points.append((f.real(), f.real(), f.real()))
    if f.int("H") != 631:
        raise ValueError("the last item is not the record (631)")
    return {"capacity": capacity, "growth": growth, "points": points,
            "record": method_record(f)}


def read_configuration(path):
    """Ten methods, ten names, the method count, the current method, settings."""
    with open(path, "rb") as file:
        f = Fields(file.read())
    methods = [method_record(f) for _ in range(10)]
    names = [f.text(21) for _ in range(10)]
    return {"Methods": methods, "MethodNames": names, "MethodCount": f.int("B"),
            "CurrentMethod": f.int("B"), "Settings": settings(f)}


CALIBRATION_ARRAYS = ("Reserved1Zero", "Reserved1Gain", "Reserved2Zero", "Reserved2Gain",
                      "PotentialZero", "PotentialGain", "CurrentZero", "CurrentGain")


def read_calibration(path):
    """Eight arrays of eight reals, entry i of array a at 48 a + 6 i."""
    with open(path, "rb") as file:
        f = Fields(file.read())
    return {name: [f.real() for _ in range(8)] for name in CALIBRATION_ARRAYS}


if __name__ == "__main__":
    readers = {"data": read_data_file, "config": read_configuration,
               "calibration": read_calibration}
    if len(sys.argv) != 3 or sys.argv[1] not in readers:
        sys.exit(__doc__)
    json.dump(readers[sys.argv[1]](sys.argv[2]), sys.stdout, ensure_ascii=False, indent=1)
    print()
