#!/usr/bin/env python3
"""The executable's files as a lab's scripts meet them.

    exchange_test.py csv ORVANEX SOURCE_DIR       CSV read back by Python's csv
    exchange_test.py pandas ORVANEX SOURCE_DIR    the same with pandas (77: no pandas)
    exchange_test.py examples ORVANEX SOURCE_DIR  every simulator example runs

A measurement is made on the simulator with `orvanex run`, exported with
`orvanex export --csv` and compared with `orvanex info --points` and with the
format document's reader.
"""
import csv
import glob
import math
import os
import subprocess
import sys
import tempfile

mode, orvanex, source = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.join(source, "docs"))
import orx_reader  # noqa: E402

failures = []
work = tempfile.TemporaryDirectory()
# The instrument's locks, the runs' journals and any configuration go here, so
# the test runs beside the others and never meets the user's home.
environment = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "ORVANEX_")) and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
for name in ("state", "config", "data", "cache", "home"):
    os.mkdir(os.path.join(work.name, name))
environment.update(XDG_RUNTIME_DIR=work.name, XDG_STATE_HOME=os.path.join(work.name, "state"),
                   XDG_CONFIG_HOME=os.path.join(work.name, "config"),
                   XDG_DATA_HOME=os.path.join(work.name, "data"),
                   XDG_CACHE_HOME=os.path.join(work.name, "cache"),
                   HOME=os.path.join(work.name, "home"), QT_QPA_PLATFORM="offscreen",
                   LC_ALL="de_DE.UTF-8")


def check(condition, text):
    if not condition:
        failures.append(text)


def run(*args, simulator=None):
    env = dict(environment)
    if simulator:
        env["ORVANEX_SIMULATOR"] = simulator
    done = subprocess.run([orvanex, *args], cwd=work.name, env=env, capture_output=True,
                          text=True, timeout=120)
    if done.returncode != 0:
        raise SystemExit("orvanex %s: status %d\n%s" % (" ".join(args), done.returncode,
                                                        done.stderr))
    return done.stdout


def info(path):
    """The record's keys and the points of `orvanex info --points`."""
    lines = run("info", "--points", path).splitlines()
    keys = dict(line.split(": ", 1) for line in lines[:10])
    points = [[float(v) for v in line.split("\t")] for line in lines[10:]]
    return keys, points


def same_real6(a, b):
    # info prints the shortest text that reads back as the same double, as
    # the CSV export does: the numbers agree exactly.
    return a == b


def unescape(text):
    r"""The text of an info line: \\, \r, \n, \t, \xHH and \uHHHH."""
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            kind = text[i + 1]
            if kind in "xu":
                width = 2 if kind == "x" else 4
                out.append(chr(int(text[i + 2:i + 2 + width], 16)))
                i += 2 + width
                continue
            out.append({"r": "\r", "n": "\n", "t": "\t", "\\": "\\"}[kind])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def measure():
    """A full default run (1600 points) on the simulated cell, with a
    description of its own, on the virtual clock."""
    simulator = os.path.join(work.name, "fast.conf")
    with open(simulator, "w") as f:
        f.write("clock = virtual\nseed = 3\n")
    run("run", "--description", "Name: caf\u00e9, \"quoted\"\nOperator: A",
        "--out", "m.orx", simulator=simulator)
    run("export", "--csv", "m.orx", "m.csv")
    return os.path.join(work.name, "m.orx"), os.path.join(work.name, "m.csv")


def within_ulps(a, b):
    # pandas' default parser keeps about 15 digits; its round_trip one all.
    return a == b or abs(a - b) <= max(abs(a), abs(b)) * 2.0**-40


def compare_csv(columns, expected, exact, what, same=same_real6):
    check(len(columns[0]) == len(expected), "%s: %d rows, info has %d"
          % (what, len(columns[0]), len(expected)))
    for k, point in enumerate(expected):
        for c in range(3):
            got = float(columns[c][k])
            check(same(got, point[c]), "%s: row %d column %d is %r, info says %r"
                  % (what, k, c, got, point[c]))
            if exact is not None:
                check(got == exact[k][c], "%s: row %d column %d is %r, the data file holds %r"
                      % (what, k, c, got, exact[k][c]))


def csv_mode():
    data, table = measure()
    keys, expected = info(data)
    check(len(expected) == 1600, "%d points measured" % len(expected))
    held = orx_reader.read_data_file(data)
    exact = held["points"]

    # The format document's reader on a file the program wrote.
    record = held["record"]
    for key in ("TimeMinText", "TimeMaxText", "PotentialMinText", "PotentialMaxText",
                "CurrentMinText", "CurrentMaxText", "ProgramText", "Description"):
        check(record[key] == unescape(keys[key]), "reader: %s is %r, info says %r"
              % (key, record[key], keys[key]))
    check(same_real6(record["Period"], float(keys["Period"])), "reader: period")
    check(int(keys["Points"]) == len(exact), "reader: point count")
    for k in range(len(expected)):
        check(all(same_real6(exact[k][c], expected[k][c]) for c in range(3)),
              "reader: point %d is %r, info says %r" % (k, exact[k], expected[k]))

    with open(table, encoding="utf-8", newline="") as f:
        lines = f.read().split("\n")
    comments = [line for line in lines if line.startswith("#")]
    rows = list(csv.reader(line for line in lines if line and not line.startswith("#")))
    check(rows[0] == ["time_s", "current_A", "potential_V"], "header row %r" % rows[0])
    compare_csv(list(zip(*rows[1:])), expected, exact, "csv module")

    check(comments[0] == "# Orvanex measurement", "first line %r" % comments[0])
    header = {}
    for line in comments[1:]:
        fields = next(csv.reader([line[2:]]))
        check(len(fields) == 2, "comment line %r is not one key and one value" % line)
        header.setdefault(fields[0], []).append(fields[-1])
    description = unescape(keys["Description"]).rstrip("\r\n").split("\r\n")
    check(header["description"] == description, "description lines %r" % header["description"])
    check(header["description"][1] == "Name: caf\u00e9, \"quoted\"", "UTF-8 description")
    check(header["date"] == [description[0].split(":", 1)[1].strip()], "date %r" % header["date"])
    check(header["program"] == [unescape(keys["ProgramText"])], "program %r" % header["program"])
    check(same_real6(float(header["period_s"][0]), float(keys["Period"])), "period")
    for axis in ("Time", "Potential", "Current"):
        for end in ("Min", "Max"):
            check(header["%s_axis_%s" % (axis.lower(), end.lower())] == [keys[axis + end + "Text"]],
                  "%s axis %s" % (axis, end))
    # The data file does not keep the electrode count the run used.
    check(header["electrodes"] == ["not recorded"], "electrodes %r" % header["electrodes"])
    check(header["points"] == ["1600"], "points %r" % header["points"])


def pandas_mode():
    try:
        import pandas
    except ImportError:
        print("pandas is not installed (scripts/deps.sh installs python3-pandas)")
        sys.exit(77)
    data, table = measure()
    _, expected = info(data)
    exact = orx_reader.read_data_file(data)["points"]
    frame = pandas.read_csv(table, comment="#")
    check(list(frame.columns) == ["time_s", "current_A", "potential_V"],
          "columns %r" % list(frame.columns))
    check(all(str(t) == "float64" for t in frame.dtypes), "types %r" % list(frame.dtypes))
    # Its default parser may be one unit of the last place off; the exact one
    # gives every value back bit for bit.
    compare_csv([frame[c].tolist() for c in frame.columns], expected, None, "pandas",
                within_ulps)
    exact_frame = pandas.read_csv(table, comment="#", float_precision="round_trip")
    compare_csv([exact_frame[c].tolist() for c in exact_frame.columns], expected, exact,
                "pandas round_trip")


# What each example shows, checked on a short program: (program, current
# axis, test of the potentials in V).
EXAMPLES = {
    "resistor-dummy": ("LEVEL(400,0.5);", ["-500", "500 nA"],
                       lambda e: all(abs(v - 0.4) < 0.01 for v in e)),
    "randles-dummy": ("LEVEL(100,2);", ["-500", "500 nA"],
                      lambda e: abs(e[0] - 0.01) < 0.005 and 0.09 < e[-1] < 0.105
                      and all(b > a - 0.002 for a, b in zip(e, e[1:]))),
    "reversible-1mM": ("LEVEL(-1,2);", ["-2", "2 uA"],
                       lambda e: e[0] > 0.25 and all(abs(v) < 0.05 for v in e[10:])),
    "quasi-reversible": ("LEVEL(-1,2);", ["-2", "2 uA"],
                         lambda e: e[0] > 0.25 and all(-0.2 < v < -0.1 for v in e[10:])),
    "calibration-load": ("LEVEL(10,0.5);", ["-20", "20 uA"],
                         lambda e: all(abs(v - 0.1) < 0.002 for v in e) and len(set(e)) == 1),
    "two-couples": ("LEVEL(-5,2);", ["-10", "10 uA"],
                    lambda e: all(-0.1 < v < 0.05 for v in e[1:5])
                    and all(-0.6 < v < -0.45 for v in e[8:22]) and e[-1] < -0.99),
    "follow-up-reaction": ("LEVEL(-2,1); LEVEL(2,1);", ["-5", "5 uA"],
                           lambda e: all(abs(v) < 0.06 for v in e[2:21]) and e[23] > 0.5),
    # 50 ms holds 2.5 cycles, which leave at most 1/(2.5 pi) of the hum; the
    # periods that reject it are checked by acquisition_simulator_examples_test.
    "mains-hum": ("LEVEL(400,1);", ["-500", "500 nA"],
                  lambda e: all(abs(v - 0.4) < 0.01 for v in e)
                  and max(e[1:]) - min(e[1:]) < 2 * 0.13 * 2e-3 + 0.2e-3),
}


def examples_mode():
    files = sorted(glob.glob(os.path.join(source, "simulator", "examples", "*.conf")))
    names = [os.path.basename(f)[:-5] for f in files]
    check(sorted(names) == sorted(EXAMPLES), "examples %r, checked %r" % (names, sorted(EXAMPLES)))
    for path, name in zip(files, names):
        with open(path, encoding="utf-8") as f:
            first = f.readline()
        check(first.startswith("# ") and len(first) > 40, "%s: no line on what it shows" % name)
        if name not in EXAMPLES:
            continue
        program, current, test = EXAMPLES[name]
        out = name + ".orx"
        run("run", "--program", program, "--current", *current, "--potential", "-1", "1 V",
            "--period", "50", "--out", out, simulator=path)
        _, points = info(out)
        potentials = [p[2] for p in points]
        check(len(points) >= 10, "%s: %d points" % (name, len(points)))
        check(test(potentials), "%s: potentials %r" % (name, potentials))


{"csv": csv_mode, "pandas": pandas_mode, "examples": examples_mode}[mode]()
for failure in failures[:40]:
    print(failure)
if len(failures) > 40:
    print("... and %d more" % (len(failures) - 40))
sys.exit(1 if failures else 0)
