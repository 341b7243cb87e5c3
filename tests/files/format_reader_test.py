#!/usr/bin/env python3
"""The reader of docs/file-formats.md against files the program's writers
made: every field of a data file, orvanex.ini and kvel.cal, compared exactly.
The document shows the reader whole, so it is also checked to be the file.

    format_reader_test.py SAMPLE_WRITER SOURCE_DIR
"""
import json
import os
import subprocess
import sys
import tempfile

writer, source = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(source, "docs"))
import orx_reader  # noqa: E402

failures = []


def compare(path, got, expected):
    if isinstance(expected, dict):
        if sorted(got) != sorted(expected):
            failures.append("%s: fields %s, expected %s" % (path, sorted(got), sorted(expected)))
            return
        for key in expected:
            compare(path + "." + key, got[key], expected[key])
    elif isinstance(expected, list):
        if len(got) != len(expected):
            failures.append("%s: %d entries, expected %d" % (path, len(got), len(expected)))
            return
        for i, (g, e) in enumerate(zip(got, expected)):
            compare("%s[%d]" % (path, i), g, e)
    elif type(got) is not type(expected) or got != expected:
        failures.append("%s: %r, expected %r" % (path, got, expected))


with tempfile.TemporaryDirectory() as directory:
    subprocess.run([writer, directory], check=True)
    with open(os.path.join(directory, "expected.json"), encoding="utf-8") as f:
        expected = json.load(f)
    data = orx_reader.read_data_file(os.path.join(directory, "sample.orx"))
    data["points"] = [list(p) for p in data["points"]]
    compare("data", data, expected["data"])
    compare("config", orx_reader.read_configuration(os.path.join(directory, "orvanex.ini")),
            expected["config"])
    compare("calibration", orx_reader.read_calibration(os.path.join(directory, "kvel.cal")),
            expected["calibration"])
    # The command line prints the same as JSON.
    shown = subprocess.run([sys.executable, os.path.join(source, "docs", "orx_reader.py"), "data",
                            os.path.join(directory, "sample.orx")],
                           check=True, capture_output=True, text=True).stdout
    compare("json", json.loads(shown), expected["data"])

    # A damaged file is refused with a reason, never read as values.
    whole = open(os.path.join(directory, "sample.orx"), "rb").read()
    for name, damaged in (("cut", whole[:100]), ("tag", b"\x33\x00" + whole[2:])):
        path = os.path.join(directory, name + ".orx")
        open(path, "wb").write(damaged)
        try:
            orx_reader.read_data_file(path)
            failures.append("%s: read without complaint" % name)
        except ValueError:
            pass

with open(os.path.join(source, "docs", "file-formats.md"), encoding="utf-8") as f:
    document = f.read()
with open(os.path.join(source, "docs", "orx_reader.py"), encoding="utf-8") as f:
    reader = f.read()
if "```python\n" + reader + "```\n" not in document:
    failures.append("docs/file-formats.md does not show docs/orx_reader.py as it is")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
