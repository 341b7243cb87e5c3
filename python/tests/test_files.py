"""Data files the program wrote, read back: the arrays against the CSV
export, the record, and the refusals of damaged files."""
import csv
import os
import struct
import subprocess

import numpy as np
import pytest

import orvanex

PROGRAM = "LEVEL(0.3,0.5); OPEN(0.2); LEVEL(-0.25,0.3);"


def orvanex_command(*words):
    done = subprocess.run([os.environ["ORVANEX_EXECUTABLE"], *words], capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.fixture
def written(lab):
    orvanex_command("run", "--program", PROGRAM, "--period", "2", "--current", "-1", "1 uA",
                    "--potential", "-2 V", "1500 mV", "--description", "Sample 4\nPt, 1 mM",
                    "--out", "m.orx")
    orvanex_command("export", "--csv", "m.orx", "m.csv")
    return lab / "m.orx", lab / "m.csv"


def csv_file(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    keys = {}
    for row in rows:
        if len(row) > 1 and row[0].startswith("# "):
            keys.setdefault(row[0][2:], []).append(row[1])
    points = [row for row in rows if row and not row[0].startswith("#")][1:]
    return keys, np.array([[float(v) for v in row] for row in points])


def test_arrays_are_the_csv_bit_for_bit(written):
    data, exported = written
    m = orvanex.read(data)
    keys, points = csv_file(exported)
    assert len(m) == len(points) == int(keys["points"][0]) == 500
    for got, column in ((m.t, 0), (m.current, 1), (m.potential, 2)):
        assert got.dtype == np.float64
        assert np.array_equal(got.view(np.uint64), points[:, column].view(np.uint64))
    assert m.period == float(keys["period_s"][0])
    assert m.date == keys["date"][0]
    assert m.program == PROGRAM


def test_record_with_units_parsed(written):
    record = orvanex.read(written[0]).record
    assert record.description.split("\n")[1:3] == ["Sample 4", "Pt, 1 mM"]
    assert record.description.startswith("Date & time:  " + record.date)
    assert (record.current_axis.minimum, record.current_axis.maximum) == (-1e-6, 1e-6)
    assert (record.current_axis.unit, record.current_axis.factor) == ("uA", 1e-6)
    # The minimum's own unit counts; the axis's unit is the maximum's.
    assert (record.potential_axis.minimum, record.potential_axis.maximum) == (-2.0, 1.5)
    assert record.potential_axis.unit == "mV"
    assert (record.time_axis.min_text, record.time_axis.max_text) == ("0", "1 s")
    assert record.fields["ProgramText"] == PROGRAM


@pytest.mark.parametrize("family, low, high, expected", [
    ("time", "0", "16 s", (0.0, 16.0, "s")),
    ("time", "0", "250 ms", (0.0, 0.25, "ms")),
    ("time", "1 min", "2 h", (60.0, 7200.0, "h")),
    ("current", "-500", "500 nA", (-500 * 1e-9, 500 * 1e-9, "nA")),
    ("potential", " - 1 V", "1.5e3mV", (-1.0, 1.5, "mV")),
    ("potential", "5", "5 mV", None),   # no range
    ("potential", "-1", "1 mA", None),  # not a potential's unit
    ("current", "-1", "1", None),       # no unit at all
    ("current", "x", "1 uA", None),
])
def test_axis_texts(family, low, high, expected):
    axis = orvanex.Axis.parse(family, low, high)
    assert (axis.min_text, axis.max_text) == (low, high)
    got = None if axis.unit is None else (axis.minimum, axis.maximum, axis.unit)
    assert got == expected


def test_to_pandas(written):
    pandas = pytest.importorskip("pandas")
    m = orvanex.read(written[0])
    frame = m.to_pandas()
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame.columns) == ["t_s", "current_A", "potential_V"]
    assert np.array_equal(frame["potential_V"].to_numpy(), m.potential)
    assert frame.attrs["program"] == PROGRAM


def damaged(whole):
    """Each refusal of the format's reader, with a part of its reason."""
    count = struct.unpack_from("<h", whole, 2)[0]
    last = 8 + (count - 1) * 20
    yield "empty", b"", "truncated"
    yield "cut in a point", whole[:100], "truncated"
    yield "cut in the record", whole[:last + 500], "truncated"
    yield "not a data file", b"\x33\x00" + whole[2:], "not a measurement data file"
    yield "no items", whole[:2] + struct.pack("<h", 0) + whole[4:], "item count 0"
    yield "too many items", whole[:2] + struct.pack("<h", 16002) + whole[4:], "item count"
    yield "a point's tag", whole[:28] + b"\x77\x02" + whole[30:], "not a point's 630"
    yield "the record's tag", whole[:last] + b"\x76\x02" + whole[last + 2:], "not the record"


def test_damaged_files_are_refused(written):
    whole = written[0].read_bytes()
    for name, content, reason in damaged(whole):
        path = written[0].parent / "damaged.orx"
        path.write_bytes(content)
        with pytest.raises(orvanex.FileFormatError) as refused:
            orvanex.read(path)
        assert isinstance(refused.value, ValueError), name
        assert reason in refused.value.reason, name
        assert str(path) in str(refused.value), name
    with pytest.raises(FileNotFoundError):
        orvanex.read(written[0].parent / "missing.orx")
