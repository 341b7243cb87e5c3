"""Drives the installed `orvanex` executable: runs, live streams, plans,
analyses and the journals of runs that ended unsaved. Nothing of a run is
done here; the executable measures, and its files are read back."""
from __future__ import annotations

import collections.abc
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
from typing import Any, NamedTuple, Optional, Sequence, Union

from ._measurement import Measurement, PathLike, read

AxisTexts = Union[str, Sequence[Union[str, float]]]

ENVIRONMENT_VARIABLE = "ORVANEX_EXECUTABLE"

# What `orvanex run` exits with once it has written the points measured:
# the instrument stopped answering, a stop signal, a closed --stream, the
# safety window.
_POINTS_WRITTEN = (4, 5, 6, 7)
_STOPPED = 5


class OrvanexError(Exception):
    """The executable refused or failed. `status` is its exit status,
    `message` its own lines of standard error (the reason), `stderr` all of
    it, `command` the arguments. After a run that still wrote its points
    (statuses 4, 5 and 7) `measurement` holds them, else it is None."""

    def __init__(self, command: list[str], status: int, stderr: str,
                 measurement: Optional[Measurement] = None) -> None:
        self.command = command
        self.status = status
        self.stderr = stderr
        self.message = _message(stderr) or "exit status %d" % status
        self.measurement = measurement
        super().__init__("%s (exit status %d)" % (self.message, status))


class ExecutableNotFound(FileNotFoundError):
    """No `orvanex` executable: none given, none in ORVANEX_EXECUTABLE and
    none on PATH."""


# Lines of standard error that are no reason: the calibration notice and the
# progress line.
_NOTICE = re.compile(r"(no kvel\.cal in |calibration: |.* cannot be used: the instrument's default"
                     r" constants apply$|(stopped: )?\d+ of \d+ points measured in )")


def _message(stderr: str) -> str:
    lines = []
    for line in stderr.splitlines():
        body = re.sub(r"^orvanex [a-z]+: ", "", line)
        if body and not _NOTICE.match(body):
            lines.append(line)
    return "\n".join(lines)


def find_executable(path: Optional[PathLike] = None) -> str:
    """The executable used: `path` when given, else the environment
    variable ORVANEX_EXECUTABLE, else `orvanex` on PATH."""
    if path is not None:
        chosen = os.fspath(path)
    elif os.environ.get(ENVIRONMENT_VARIABLE):
        chosen = os.environ[ENVIRONMENT_VARIABLE]
    else:
        found = shutil.which("orvanex")
        if found is None:
            raise ExecutableNotFound(
                "no orvanex executable: install the program, or name it with %s or the "
                "executable argument" % ENVIRONMENT_VARIABLE)
        return found
    if not (os.path.isfile(chosen) and os.access(chosen, os.X_OK)):
        raise ExecutableNotFound("%s is not an executable file" % chosen)
    return chosen


def _axis(name: str, value: AxisTexts) -> list[str]:
    # "500 nA" alone means -500 to 500 in that unit, as the default axes.
    if isinstance(value, str):
        match = re.fullmatch(r"\s*([+-]?[0-9.eE+-]+)\s*(.*?)\s*", value)
        if not match:
            return [name, "-" + value, value]
        number = match.group(1).lstrip("+")
        low = number[1:] if number.startswith("-") else "-" + number
        return [name, low, value]
    low, high = value
    return [name, str(low), str(high)]


def _option_words(options: dict[str, Any]) -> list[str]:
    words: list[str] = []
    for key, value in options.items():
        if value is None or value is False:
            continue
        flag = "--" + key.replace("_", "-")
        if value is True:
            words.append(flag)
        elif isinstance(value, (tuple, list)):
            words += [flag, *(str(v) for v in value)]
        else:
            words += [flag, os.fspath(value) if isinstance(value, os.PathLike) else str(value)]
    return words


def _run_words(program: Optional[str], period: Optional[float],
               current_axis: Optional[AxisTexts], potential_axis: Optional[AxisTexts],
               options: dict[str, Any]) -> list[str]:
    words: list[str] = []
    if program is not None:
        words += ["--program", program]
    if period is not None:
        words += ["--period", repr(float(period)) if not float(period).is_integer()
                  else str(int(period))]
    if current_axis is not None:
        words += _axis("--current", current_axis)
    if potential_axis is not None:
        words += _axis("--potential", potential_axis)
    return words + _option_words(options)


def _read_kept(path: str) -> Optional[Measurement]:
    try:
        return read(path)
    except (OSError, ValueError):
        return None


class _Output:
    """The data file of a run: `out` when given, else a temporary one that
    goes once it is read."""

    def __init__(self, out: Optional[PathLike], cwd: Optional[PathLike]) -> None:
        self.temporary = None if out is not None else tempfile.TemporaryDirectory(
            prefix="orvanex-")
        if out is None:
            self.path = os.path.join(self.temporary.name, "run.orx")
            self.word = self.path
        else:
            self.word = os.fspath(out)
            # The executable runs in `cwd`: a relative name is of that folder.
            self.path = os.path.join(os.fspath(cwd), os.fspath(out)) if cwd else os.fspath(out)

    def read(self) -> Measurement:
        m = read(self.path)
        if self.temporary is not None:
            m.path = None
        return m

    def kept(self) -> Optional[Measurement]:
        m = _read_kept(self.path)
        if m is not None and self.temporary is not None:
            m.path = None
        return m

    def close(self) -> None:
        if self.temporary is not None:
            self.temporary.cleanup()


def _stop(process: subprocess.Popen) -> None:
    # As Ctrl-C does: the run ends after the point in hand and writes what
    # it measured. The run has a session of its own, so that a Ctrl-C at
    # the terminal reaches this process alone and the run gets one signal
    # (a second would end it without waiting on the instrument).
    if process.poll() is None:
        try:
            process.send_signal(signal.SIGINT)
        except ProcessLookupError:
            pass


def run(program: Optional[str] = None, period: Optional[float] = None, *,
        current_axis: Optional[AxisTexts] = None, potential_axis: Optional[AxisTexts] = None,
        out: Optional[PathLike] = None, stream: bool = False,
        executable: Optional[PathLike] = None, cwd: Optional[PathLike] = None,
        env: Optional[dict[str, str]] = None,
        **options: Any) -> Union[Measurement, "RunStream"]:
    """Runs a measurement with `orvanex run` and returns it.

    program         the current program, e.g. "LEVEL(100,2); OPEN(1);",
                    currents in the current axis's unit
    period          the measurement period in milliseconds (the record and
                    Measurement.period keep it in seconds)
    current_axis    (min, max) texts as the window takes them, e.g.
                    ("-500", "500 nA"), or "500 nA" for -500 to 500 nA
    potential_axis  likewise, e.g. ("-1", "1 V")
    out             the data file to write (replaced only with force=True);
                    without it the measurement is read from a temporary
                    file that is then deleted
    stream          True: return a RunStream, a generator of the points as
                    they are measured (see RunStream)
    executable      the orvanex executable (else ORVANEX_EXECUTABLE, else
                    orvanex on PATH)
    cwd             the folder whose orvanex.ini and kvel.cal the run starts
                    from (else the current one)
    env             the environment of the executable (else this process's)
    **options       the other options of `orvanex run`, named without the
                    dashes: method=2, electrodes=3, description="...",
                    txt="cell.txt", force=True, safety=(-100, 600),
                    calibration="kvel.cal"

    A refusal or a failure raises OrvanexError with the program's message
    and exit status (3: the instrument is used by another program). Ctrl-C
    stops the run as it does `orvanex run`, keeping the points in `out`,
    and raises KeyboardInterrupt.
    """
    command = [find_executable(executable), "run"]
    command += _run_words(program, period, current_axis, potential_axis, options)
    output = _Output(out, cwd)
    command += ["--out", output.word]
    if stream:
        return RunStream(command, output, cwd, env)
    try:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, cwd=cwd, env=env,
                                   start_new_session=True)
        try:
            _, stderr = process.communicate()
        except BaseException:
            _stop(process)
            process.communicate()
            raise
        text = stderr.decode("utf-8", "replace")
        if process.returncode != 0:
            kept = output.kept() if process.returncode in _POINTS_WRITTEN else None
            raise OrvanexError(command, process.returncode, text, kept)
        m = output.read()
        m.messages = text.splitlines()
        return m
    finally:
        output.close()


class Point(NamedTuple):
    """One point as it is measured: time (s), current (A), potential (V)
    and, for a program with cycles, the cycle ("2", "2.3" inside two
    cycles), else None."""

    t: float
    current: float
    potential: float
    cycle: Optional[str] = None


class RunStream(collections.abc.Generator):
    """The points of a run, live: iterate it (or call next()) to get each
    Point as the instrument measures it.

    close() (also on leaving a `with` block, on break out of a `for` loop
    over it in a `with`, or when it is garbage collected) stops the run as
    Ctrl-C does: the point in hand is finished, the points measured are
    written to the data file and the process has ended when close()
    returns. After the end, `measurement` holds the points written and
    `status` the exit status (0 done, 5 stopped). A run that fails raises
    OrvanexError from next()."""

    def __init__(self, command: list[str], output: _Output, cwd: Optional[PathLike],
                 env: Optional[dict[str, str]]) -> None:
        self.command = command + ["--stream"]
        self.measurement: Optional[Measurement] = None
        self.status: Optional[int] = None
        self._output = output
        self._stderr = tempfile.TemporaryFile()
        self._done = False
        try:
            self._process = subprocess.Popen(self.command, stdin=subprocess.DEVNULL,
                                             stdout=subprocess.PIPE, stderr=self._stderr,
                                             cwd=cwd, env=env, bufsize=0,
                                             start_new_session=True)
        except BaseException:
            self._stderr.close()
            output.close()
            raise
        self._lines = iter(self._process.stdout.readline, b"")

    @property
    def pid(self) -> int:
        """The process id of the run."""
        return self._process.pid

    def send(self, value: Any = None) -> Point:
        if self._done:
            raise StopIteration
        try:
            line = next(self._lines, None)
        except BaseException:
            self._finish(stop=True)
            raise
        if line is None or not line.endswith(b"\n"):
            # The end, or a line cut short by a process that was killed.
            self._finish(stop=False)
            raise StopIteration
        fields = line.decode("utf-8", "replace").rstrip("\n").split("\t")
        cycle = fields[3] if len(fields) > 3 and fields[3] else None
        return Point(float(fields[0]), float(fields[1]), float(fields[2]), cycle)

    def throw(self, typ: Any = None, val: Any = None, tb: Any = None) -> Point:
        self._finish(stop=True, check=False)
        if val is None:
            val = typ() if isinstance(typ, type) else typ
        if tb is not None:
            val = val.with_traceback(tb)
        raise val

    def close(self) -> None:
        """Stops the run, keeping its points; returns once the process has
        ended. A run already ended is left as it is."""
        if not self._done:
            self._finish(stop=True)

    def __enter__(self) -> "RunStream":
        return self

    def __exit__(self, *exc: Any) -> None:
        if exc[0] is None:
            self.close()
        elif not self._done:
            self._finish(stop=True, check=False)

    def __del__(self) -> None:
        if not getattr(self, "_done", True):
            try:
                self._finish(stop=True, check=False)
            except Exception:
                pass

    def _finish(self, stop: bool, check: bool = True) -> None:
        if self._done:
            return
        self._done = True
        try:
            if stop:
                _stop(self._process)
            # The rest of the points, so that the run is never held on a
            # full pipe while it writes its files.
            for _ in self._lines:
                pass
            self._process.stdout.close()
            self.status = self._process.wait()
            self._stderr.seek(0)
            text = self._stderr.read().decode("utf-8", "replace")
            self._stderr.close()
            if self.status == 0 or (stop and self.status == _STOPPED):
                self.measurement = self._output.read()
                self.measurement.messages = text.splitlines()
                return
            kept = self._output.kept() if self.status in _POINTS_WRITTEN else None
            self.measurement = kept
            if check:
                raise OrvanexError(self.command, self.status, text, kept)
        finally:
            self._output.close()


def _json(command: list[str], cwd: Optional[PathLike] = None,
          env: Optional[dict[str, str]] = None) -> Any:
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, cwd=cwd,
                          env=env)
    if done.returncode != 0:
        raise OrvanexError(command, done.returncode, done.stderr.decode("utf-8", "replace"))
    return json.loads(done.stdout.decode("utf-8"))


def plan(program: Optional[str] = None, period: Optional[float] = None, *,
         current_axis: Optional[AxisTexts] = None, potential_axis: Optional[AxisTexts] = None,
         executable: Optional[PathLike] = None, cwd: Optional[PathLike] = None,
         env: Optional[dict[str, str]] = None, **options: Any) -> dict[str, Any]:
    """What a program will do before it runs (`orvanex plan --json`): its
    duration in s ("duration", "shortest_duration"), the charge in C, its
    points against "max_points" and the "fitting_period" in s, the
    statements' "curve" as [t s, I A] pairs, the "warnings". Arguments as
    for run(), period in milliseconds. A refusal raises OrvanexError."""
    command = [find_executable(executable), "plan"]
    command += _run_words(program, period, current_axis, potential_axis, options) + ["--json"]
    return _json(command, cwd, env)


def analyze(data: Union[PathLike, Measurement], *, window: Optional[Sequence[float]] = None,
            n: Optional[int] = None, area_cm2: Optional[float] = None,
            conc_mM: Optional[float] = None, diffusion_cm2_s: Optional[float] = None,
            executable: Optional[PathLike] = None,
            env: Optional[dict[str, str]] = None) -> dict[str, Any]:
    """The analysis of a data file (`orvanex analyze --json`), values in SI
    units: per LEVEL step with a current a "transitions" entry with the
    transition time "tau" (s), its error, "itau", i tau^1/2 (A s^1/2), or the
    "reason" none was "found"; the ohmic "drops" at the current's edges;
    with window=(from_s, to_s) the least-squares "slope" (V/s) there. With
    n, area_cm2 (cm^2) and conc_mM (mmol/L) each transition gets Sand's
    diffusion coefficient (cm^2/s), with diffusion_cm2_s its concentration.
    `data` is a path or a Measurement read from a file."""
    path = data.path if isinstance(data, Measurement) else os.fspath(data)
    if path is None:
        raise ValueError("the measurement has no data file: run it with out=...")
    command = [find_executable(executable), "analyze", "--json"]
    if window is not None:
        command += ["--from", repr(float(window[0])), "--to", repr(float(window[1]))]
    for flag, value in (("--n", n), ("--area", area_cm2), ("--conc", conc_mM),
                        ("--diffusion", diffusion_cm2_s)):
        if value is not None:
            command += [flag, str(value)]
    return _json(command + ["--", path], env=env)


class Journal(NamedTuple):
    """A run's journal that `orvanex recover` can make a data file of:
    `path`, and what the listing says of it (`text`): its start and points,
    "in use by a running program" or why it cannot be recovered. `points`
    is the number of points, or None when the listing gives none."""

    path: str
    text: str
    points: Optional[int]
    in_use: bool


def recover_list(*, executable: Optional[PathLike] = None,
                 env: Optional[dict[str, str]] = None) -> list[Journal]:
    """The journals of runs that ended unsaved (`orvanex recover --list`), in
    $XDG_STATE_HOME/orvanex or ~/.local/state/orvanex."""
    command = [find_executable(executable), "recover", "--list"]
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, env=env)
    if done.returncode != 0:
        raise OrvanexError(command, done.returncode, done.stderr.decode("utf-8", "replace"))
    journals = []
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        # The listing's file name ends in .journal; its text follows two
        # blanks.
        path, _, text = line.partition("  ")
        counted = re.search(r"(\d+) points?\b", text)
        journals.append(Journal(path, text, int(counted.group(1)) if counted else None,
                                text == "in use by a running program"))
    return journals
