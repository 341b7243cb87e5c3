"""Hermetic surroundings for the package's tests: the executable of this
checkout's build (ORVANEX_EXECUTABLE as the test command sets it, else the
release build folders), own XDG folders, home and current folder, and the
simulator on its virtual clock."""
import os
import pathlib
import sys

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "python"))


def build_executable():
    named = os.environ.get("ORVANEX_EXECUTABLE")
    if named:
        return named
    for folder in ("build/test-release", "build/release"):
        candidate = SOURCE / folder / "orvanex"
        if candidate.is_file():
            return str(candidate)
    raise pytest.UsageError("no orvanex executable in build/test-release or build/release: "
                            "build the release preset, or set ORVANEX_EXECUTABLE")


@pytest.fixture
def lab(tmp_path, monkeypatch):
    """The folder a test measures in, with an environment of its own."""
    for name in list(os.environ):
        if name.startswith(("XDG_", "ORVANEX_")) or name in ("DISPLAY", "WAYLAND_DISPLAY"):
            monkeypatch.delenv(name)
    for name in ("runtime", "state", "config", "data", "cache", "home"):
        (tmp_path / name).mkdir(mode=0o700)
    monkeypatch.setenv("XDG_RUNTIME_DIR", str(tmp_path / "runtime"))
    monkeypatch.setenv("XDG_STATE_HOME", str(tmp_path / "state"))
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path / "config"))
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path / "data"))
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "cache"))
    monkeypatch.setenv("HOME", str(tmp_path / "home"))
    monkeypatch.setenv("QT_QPA_PLATFORM", "offscreen")
    simulator = tmp_path / "virtual.conf"
    simulator.write_text("clock = virtual\nseed = 7\n")
    monkeypatch.setenv("ORVANEX_SIMULATOR", str(simulator))
    monkeypatch.setenv("ORVANEX_EXECUTABLE", build_executable())
    work = tmp_path / "work"
    work.mkdir()
    monkeypatch.chdir(work)
    return work
