"""The package against the live program on the simulator's virtual clock:
runs, refusals, the live stream closed early, a busy instrument, plans,
analyses, the journals and where the executable is found."""
import os
import pathlib
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import orvanex

SOURCE = pathlib.Path(__file__).resolve().parents[2]


def gone(pid):
    """Whether the process has ended and was reaped (no zombie left)."""
    try:
        os.waitpid(pid, os.WNOHANG)
    except ChildProcessError:
        pass
    else:
        return False
    return not os.path.exists("/proc/%d" % pid)


def test_the_one_line_check(lab):
    # As the README has it, with this checkout's package and executable.
    env = dict(os.environ, PYTHONPATH=str(SOURCE / "python"))
    done = subprocess.run([sys.executable, "-c", "import orvanex; m = orvanex.run("
                           "program='LEVEL(100,2);', period=10); print(len(m.t))"],
                          capture_output=True, text=True, env=env, timeout=60)
    assert (done.returncode, done.stdout) == (0, "200\n"), done.stderr
    assert os.listdir(lab) == []


def test_run_writes_out_and_returns_the_file(lab):
    m = orvanex.run(program="LEVEL(0.2,0.5); OPEN(0.5);", period=5, current_axis="1 uA",
                    potential_axis=("-1", "1 V"), out="cell.orx", description="Sample 9")
    assert m.path == "cell.orx" and len(m) == 200
    kept = orvanex.read(lab / "cell.orx")
    assert np.array_equal(kept.potential, m.potential) and np.array_equal(kept.t, m.t)
    assert m.record.current_axis.maximum == 1e-6 and m.record.current_axis.minimum == -1e-6
    assert m.current[0] == pytest.approx(200e-9, rel=1e-9) and m.current[-1] == 0
    assert m.description.split("\n")[1] == "Sample 9"
    assert any("points measured" in line for line in m.messages)


@pytest.mark.parametrize("arguments, status, reason", [
    (dict(period=0), 2, 'Invalid value of period ("0" ms)'),
    (dict(program="LEVL(1,1);"), 2, "nothing to measure"),
    (dict(electrodes=5), 2, "electrodes"),
    (dict(colour="red"), 2, "--colour"),
    (dict(out="exists.orx"), 2, "exists"),
])
def test_refusals_carry_the_message_and_status(lab, arguments, status, reason):
    (lab / "exists.orx").write_bytes(b"keep me")
    arguments = dict(dict(program="LEVEL(100,0.1);", period=10), **arguments)
    with pytest.raises(orvanex.OrvanexError) as refused:
        orvanex.run(**arguments)
    assert refused.value.status == status
    assert reason in refused.value.message
    assert "orvanex run: " in str(refused.value) and "exit status 2" in str(refused.value)
    assert "points measured in" not in refused.value.message
    assert refused.value.measurement is None
    assert (lab / "exists.orx").read_bytes() == b"keep me"
    assert sorted(os.listdir(lab)) == ["exists.orx"]


def test_force_replaces(lab):
    (lab / "m.orx").write_bytes(b"old")
    assert len(orvanex.run(program="LEVEL(100,0.1);", period=10, out="m.orx", force=True)) == 10
    assert len(orvanex.read("m.orx")) == 10


def test_stream_yields_every_point_of_the_file(lab):
    with orvanex.run(program="CYCLE(2); LEVEL(100,0.1); OPEN(0.05); NEXT; LEVEL(50,0.1);",
                     period=10, out="s.orx", stream=True) as points:
        got = list(points)
    assert points.status == 0
    m = orvanex.read("s.orx")
    assert [p.t for p in got] == list(m.t)
    assert [p.potential for p in got] == list(m.potential)
    assert [p.current for p in got] == list(m.current)
    assert [p.cycle for p in got] == ["1"] * 15 + ["2"] * 15 + [None] * 10
    assert len(points.measurement) == 40


def test_stream_closed_early_keeps_the_points(lab):
    # 16000 points: the run is far from its end when the stream is closed,
    # on a pipe it has filled.
    points = orvanex.run(program="LEVEL(100,16);", period=1, out="early.orx", stream=True)
    first = [next(points) for _ in range(5)]
    pid = points.pid
    points.close()
    assert points.status == 5
    assert gone(pid)
    kept = orvanex.read("early.orx")
    assert 5 <= len(kept) < 16000
    assert kept.t[:5].tolist() == [p.t for p in first]
    assert np.array_equal(points.measurement.potential, kept.potential)
    with pytest.raises(StopIteration):
        next(points)
    points.close()  # again: nothing more to do
    assert orvanex.recover_list() == []  # the journal went with the save


def test_stream_left_by_break_and_without_out(lab):
    with orvanex.run(program="LEVEL(100,16);", period=1, stream=True) as points:
        for point in points:
            if point.t >= 0.1:
                break
    assert points.status == 5 and gone(points.pid)
    assert points.measurement.path is None and len(points.measurement) > 100
    assert os.listdir(lab) == []


def test_busy_instrument(lab):
    holder = orvanex.run(program="LEVEL(100,16);", period=1, out="held.orx", stream=True)
    next(holder)
    try:
        with pytest.raises(orvanex.OrvanexError) as busy:
            orvanex.run(program="LEVEL(100,1);", period=10, out="other.orx")
        assert busy.value.status == 3
        assert "System is used by other program" in busy.value.message
        second = orvanex.run(program="LEVEL(100,1);", period=10, stream=True)
        with pytest.raises(orvanex.OrvanexError) as also:
            next(second)
        assert also.value.status == 3 and gone(second.pid)
    finally:
        holder.close()
    assert not (lab / "other.orx").exists()
    assert holder.status == 5
    assert len(orvanex.run(program="LEVEL(100,0.1);", period=10)) == 10


def test_a_killed_run_leaves_a_journal(lab):
    points = orvanex.run(program="LEVEL(100,16);", period=1, out="k.orx", stream=True)
    for _ in range(1200):
        next(points)
    os.kill(points.pid, signal.SIGKILL)
    with pytest.raises(orvanex.OrvanexError) as killed:
        points.close()
    assert killed.value.status == -signal.SIGKILL and gone(points.pid)
    journals = orvanex.recover_list()
    assert len(journals) == 1 and not journals[0].in_use
    assert journals[0].path.endswith(".journal") and journals[0].points >= 1


def test_plan(lab):
    planned = orvanex.plan("CYCLE(3); LEVEL(100,1); UNTIL(>400); OPEN(1); NEXT;", 100)
    assert planned["points"] == 60
    assert planned["duration"] == pytest.approx(6.0)
    assert planned["shortest_duration"] < planned["duration"]
    with pytest.raises(orvanex.OrvanexError) as refused:
        orvanex.plan("LEVEL(100,1);", 0)
    assert refused.value.status == 2 and "period" in refused.value.message


def test_analyze_finds_the_transition(lab):
    m = orvanex.run(program="LEVEL(400,6);", period=5, current_axis="1000 nA",
                    potential_axis=("-1", "1 V"), out="sand.orx")
    found = orvanex.analyze(m, n=1, area_cm2=0.01, conc_mM=0.2)
    transition = found["transitions"][0]
    assert transition["found"] and 1.5 < transition["tau"] < 3
    assert transition["itau"] == pytest.approx(transition["current"] * transition["tau"] ** 0.5)
    assert transition["diffusion"] == pytest.approx(1e-5, rel=0.3)
    slope = orvanex.analyze("sand.orx", window=(0.5, 1.0))["slope"]
    assert slope["n"] == 101 and slope["slope"] > 0
    with pytest.raises(orvanex.OrvanexError) as refused:
        orvanex.analyze(lab / "missing.orx")
    assert refused.value.status == 1 and "missing.orx" in refused.value.message
    with pytest.raises(ValueError):
        orvanex.analyze(orvanex.run(program="LEVEL(100,0.1);", period=10))


def test_where_the_executable_is_found(lab, monkeypatch, tmp_path):
    built = os.environ["ORVANEX_EXECUTABLE"]
    folder = tmp_path / "bin"
    folder.mkdir()
    (folder / "orvanex").symlink_to(built)
    monkeypatch.setenv("PATH", str(folder))
    assert orvanex.find_executable() == built
    monkeypatch.delenv("ORVANEX_EXECUTABLE")
    assert orvanex.find_executable() == str(folder / "orvanex")
    assert orvanex.find_executable(built) == built
    monkeypatch.setenv("PATH", str(tmp_path))
    with pytest.raises(orvanex.ExecutableNotFound):
        orvanex.run(program="LEVEL(100,1);", period=10)
    monkeypatch.setenv("ORVANEX_EXECUTABLE", str(tmp_path / "nothing"))
    with pytest.raises(orvanex.ExecutableNotFound):
        orvanex.find_executable()


def test_ctrl_c_stops_the_run_and_keeps_its_points(lab, tmp_path):
    # On the real clock, so that the run is still measuring when the script
    # gets its Ctrl-C; the run is in a session of its own and gets its stop
    # from the package.
    os.environ.pop("ORVANEX_SIMULATOR")
    script = ("import orvanex\n"
              "orvanex.run(program='LEVEL(100,60);', period=50, out='c.orx')\n")
    env = dict(os.environ, PYTHONPATH=str(SOURCE / "python"))
    child = subprocess.Popen([sys.executable, "-c", script], env=env, stderr=subprocess.PIPE)
    # The run's journal shows that it measures.
    journals = tmp_path / "state" / "orvanex"
    deadline = time.monotonic() + 30
    while not (journals.is_dir() and any(journals.iterdir())):
        assert child.poll() is None and time.monotonic() < deadline
        time.sleep(0.02)
    time.sleep(0.2)
    child.send_signal(signal.SIGINT)
    _, stderr = child.communicate(timeout=60)
    assert b"KeyboardInterrupt" in stderr
    kept = orvanex.read(lab / "c.orx")
    assert 1 <= len(kept) < 1200
    assert orvanex.recover_list() == []


@pytest.mark.parametrize("folder", ["sub", "absolute"])
def test_cwd_is_the_runs_folder(lab, folder):
    (lab / "sub").mkdir()
    cwd = "sub" if folder == "sub" else lab / "sub"
    m = orvanex.run(program="LEVEL(100,0.1);", period=10, out="m.orx", cwd=cwd)
    assert os.listdir(lab / "sub") == ["m.orx"] and not (lab / "m.orx").exists()
    assert len(orvanex.read(m.path)) == 10
