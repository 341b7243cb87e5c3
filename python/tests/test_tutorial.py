"""docs/python-tutorial.md as a chemist follows it: its cell file, its
script and its last example run, on the virtual clock, print what the
document shows and draw the figure."""
import os
import pathlib
import re
import subprocess
import sys

import pytest

import orvanex

SOURCE = pathlib.Path(__file__).resolve().parents[2]


def test_the_tutorial_does_what_it_says(lab):
    pytest.importorskip("matplotlib")
    document = (SOURCE / "docs" / "python-tutorial.md").read_text(encoding="utf-8")
    blocks = re.findall(r"```(\w*)\n(.*?)```", document, re.S)
    kinds = [kind for kind, _ in blocks]
    assert kinds == ["", "python", "text", "python"], kinds
    (lab / "cell.conf").write_text(blocks[0][1] + "clock = virtual\n")
    (lab / "sand.py").write_text(blocks[1][1])
    env = dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=str(SOURCE / "python"))
    env.pop("ORVANEX_SIMULATOR")
    done = subprocess.run([sys.executable, "sand.py"], capture_output=True, text=True, env=env,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == blocks[2][1]
    assert (lab / "sand.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    (lab / "stop.py").write_text("import os\nimport orvanex\nos.environ['ORVANEX_SIMULATOR'] = "
                                 "'cell.conf'\n" + blocks[3][1])
    done = subprocess.run([sys.executable, "stop.py"], capture_output=True, text=True, env=env,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    kept = int(done.stdout.split()[0])
    assert 100 < kept < 6000
    assert len(orvanex.read(lab / "stopped.orx")) == kept
