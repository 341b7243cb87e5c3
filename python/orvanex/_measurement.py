"""A measurement data file (*.orx) as numpy arrays, read with the format's
reader of docs/file-formats.md (orx_reader, the one implementation)."""
from __future__ import annotations

import os
import re
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Optional, Union

import numpy as np

from . import orx_reader

if TYPE_CHECKING:  # pragma: no cover
    import pandas

PathLike = Union[str, "os.PathLike[str]"]


class FileFormatError(ValueError):
    """A data file the format's reader refuses (not a data file, truncated, a
    wrong item tag or count). `path` is the file; the text says why."""

    def __init__(self, path: str, reason: str) -> None:
        super().__init__("%s: %s" % (path, reason))
        self.path = path
        self.reason = reason


# The units the program accepts on an axis, and their factor to s, V and A.
# Longer names are tried first, so that "ms" is not read as "s".
_UNITS = {
    "time": {"s": 1.0, "min": 60.0, "h": 3600.0, "ms": 1e-3, "us": 1e-6, "ns": 1e-9,
             "ps": 1e-12},
    "potential": {"V": 1.0, "mV": 1e-3, "uV": 1e-6, "kV": 1e3},
    "current": {"A": 1.0, "mA": 1e-3, "uA": 1e-6, "nA": 1e-9, "pA": 1e-12},
}
_NUMBER = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")


def _take_unit(family: str, text: str) -> tuple[Optional[str], str]:
    # As the program does: the last unit of the table first, its first
    # occurrence removed.
    for name in reversed(list(_UNITS[family])):
        at = text.find(name)
        if at >= 0:
            return name, text[:at] + text[at + len(name):]
    return None, text


def _number(text: str) -> Optional[float]:
    return float(text) if _NUMBER.fullmatch(text) else None


@dataclass(frozen=True)
class Axis:
    """One axis of the record as the user typed it and as the program reads
    it. `minimum` and `maximum` are in SI units (s, V or A); `unit` is the
    unit written in the maximum's text ("mV") and `factor` its size in SI
    units (1e-3). The values are None when the texts do not parse, as the
    program then falls back to its default axis."""

    min_text: str
    max_text: str
    minimum: Optional[float]
    maximum: Optional[float]
    unit: Optional[str]
    factor: Optional[float]

    @classmethod
    def parse(cls, family: str, min_text: str, max_text: str) -> "Axis":
        """Reads "-500" and "500 mV" of the family "time", "potential" or
        "current"."""
        min_rest = min_text.replace(" ", "")
        min_unit = None
        min_number = _number(min_rest)
        if min_number is None:
            min_unit, min_rest = _take_unit(family, min_rest)
            min_number = _number(min_rest) if min_unit else None
        max_unit, max_rest = _take_unit(family, max_text.replace(" ", ""))
        max_number = _number(max_rest) if max_unit else None
        if min_number is None or max_number is None or max_unit is None:
            return cls(min_text, max_text, None, None, None, None)
        factor = _UNITS[family][max_unit]
        low = min_number * (_UNITS[family][min_unit] if min_unit else factor)
        high = max_number * factor
        if low == high:
            return cls(min_text, max_text, None, None, None, None)
        return cls(min_text, max_text, low, high, max_unit, factor)


@dataclass(frozen=True)
class Record:
    """The parameter record stored with the points: the current program, the
    axes, the measurement period in seconds and the description (lines
    separated by CR LF in the file, by "\\n" here). `date` is the run's time
    stamp from the description's first line ("2026.12.22  &  11:01:01"), or
    None. `fields` holds the record as the reader returns it."""

    program: str
    period: float
    description: str
    date: Optional[str]
    time_axis: Axis
    potential_axis: Axis
    current_axis: Axis
    fields: dict[str, Any]


_DATE_LINE = "Date & time: "


def _record(fields: dict[str, Any]) -> Record:
    description = fields["Description"]
    first = description.split("\r\n", 1)[0]
    date = first[len(_DATE_LINE):].strip() if first.startswith(_DATE_LINE) else None
    return Record(
        program=fields["ProgramText"].replace("\r\n", "\n"),
        period=fields["Period"],
        description=description.replace("\r\n", "\n"),
        date=date or None,
        time_axis=Axis.parse("time", fields["TimeMinText"], fields["TimeMaxText"]),
        potential_axis=Axis.parse("potential", fields["PotentialMinText"],
                                  fields["PotentialMaxText"]),
        current_axis=Axis.parse("current", fields["CurrentMinText"], fields["CurrentMaxText"]),
        fields=dict(fields),
    )


class Measurement:
    """A measurement: `t` (s), `current` (A) and `potential` (V) as float64
    arrays of the exact values the file holds (the same doubles
    `orvanex export --csv` writes), and its `record`. `path` is the data
    file it was read from, or None when it is gone (a run without `out`)."""

    def __init__(self, t: np.ndarray, current: np.ndarray, potential: np.ndarray,
                 record: Record, path: Optional[str] = None) -> None:
        self.t = t
        self.current = current
        self.potential = potential
        self.record = record
        self.path = path
        #: The lines the executable wrote on standard error for a run (its
        #: notices and warnings), empty for a file read.
        self.messages: list[str] = []

    # The record's fields most scripts want, one attribute away.
    @property
    def program(self) -> str:
        """The current program the run followed."""
        return self.record.program

    @property
    def period(self) -> float:
        """The measurement period in seconds."""
        return self.record.period

    @property
    def description(self) -> str:
        """The description, lines separated by "\\n"."""
        return self.record.description

    @property
    def date(self) -> Optional[str]:
        """The run's time stamp, "YYYY.MM.DD  &  HH:MM:SS", or None."""
        return self.record.date

    def __len__(self) -> int:
        return len(self.t)

    def __repr__(self) -> str:
        return "<orvanex.Measurement %d points, period %g s, %r>" % (
            len(self.t), self.period, self.program)

    def to_pandas(self) -> "pandas.DataFrame":
        """The points as a DataFrame with the columns t_s, current_A and
        potential_V; the record is in its `attrs`. Needs pandas."""
        import pandas

        frame = pandas.DataFrame({"t_s": self.t, "current_A": self.current,
                                  "potential_V": self.potential})
        frame.attrs.update(program=self.program, period_s=self.period,
                           description=self.description, date=self.date,
                           path=self.path)
        return frame


def read(path: PathLike) -> Measurement:
    """Reads a measurement data file (*.orx). A file the format refuses
    raises FileFormatError (a ValueError) naming the file and the reason; a
    file that cannot be opened raises the usual OSError."""
    name = os.fspath(path)
    try:
        data = orx_reader.read_data_file(name)
    except ValueError as refused:
        raise FileFormatError(name, str(refused)) from None
    points = np.array(data["points"], dtype=np.float64).reshape(-1, 3)
    return Measurement(points[:, 0].copy(), points[:, 1].copy(), points[:, 2].copy(),
                       _record(data["record"]), name)
