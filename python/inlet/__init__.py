"""Drive the instruments of a workstation, run sample lists and read raw data files.

    import inlet
    ws = inlet.Workstation("examples/workstation.reg")
    result = ws.run("examples/samples.csv", out="out", speed=600)
    raw = inlet.RawFile(result.raw_files[0])

The host engine runs in a thread of its own with the GIL released; Ctrl-C stops a run cleanly.
"""

from __future__ import annotations

import csv
import enum
import json
import math
import os
from dataclasses import dataclass, field
from typing import Any, Callable, Dict, Iterable, Iterator, List, Mapping, Optional, Sequence, Union

from . import _inlet
from . import sim  # noqa: F401  (inlet.sim.SimulatedWorkstation)

__all__ = [
    "InletError",
    "WorkstationError",
    "RunFailed",
    "RunInterrupted",
    "RawFileError",
    "Outcome",
    "Instrument",
    "RunResult",
    "Run",
    "Workstation",
    "RawFile",
    "Channel",
    "Group",
    "Spectra",
    "DEFAULT_SPEED",
    "sim",
]

PathLike = Union[str, "os.PathLike[str]"]

DEFAULT_SPEED: float = _inlet.DEFAULT_SPEED


class InletError(Exception):
    """An error of the inlet package; the message is the text inlet-run or inlet-raw prints."""


class WorkstationError(InletError):
    """A workstation file that cannot be loaded."""


class RunFailed(InletError):
    """A run that ended with an error (inlet-run's exit status 1). `result` tells the rest."""

    def __init__(self, message: str, result: "RunResult"):
        super().__init__(message)
        self.result = result


class RunInterrupted(InletError):
    """A run a stop (stop(), Ctrl-C) ended, cleanly: instruments released, files closed."""

    def __init__(self, message: str, result: "RunResult"):
        super().__init__(message)
        self.result = result


class RawFileError(InletError):
    """A raw data file that is missing, unreadable or not a raw data file, or a read that failed."""


class Outcome(str, enum.Enum):
    """How a run ended, as inlet-run's exit status tells it."""

    OK = "ok"  # 0: every sample ran without error
    FAILED = "failed"  # 1: an error
    INTERRUPTED = "interrupted"  # 128 + signal: stopped

    @staticmethod
    def from_exit_status(status: int) -> "Outcome":
        if status == 0:
            return Outcome.OK
        if status > 128:
            return Outcome.INTERRUPTED
        return Outcome.FAILED


def _path(value: Any, what: str) -> str:
    if not isinstance(value, (str, os.PathLike)):
        raise TypeError(f"{what} must be a path (str or os.PathLike), not {type(value).__name__}")
    return os.fspath(value)


@dataclass(frozen=True)
class Instrument:
    """One instrument of a workstation, as `inlet-run --list` shows it."""

    key: str
    kind: str  # "pump", "detector", "autosampler", "GC system" or "unknown"
    label: str
    component: str
    driven: bool  # whether the engine can drive it
    reason: Optional[str] = None  # why not, when not driven


@dataclass
class RunResult:
    """What a run did: its outcome, inlet-run's exit status and texts, and summary.json."""

    outcome: Outcome
    exit_status: int
    error: str  # the error inlet-run prints after "inlet-run: "; "" when ok
    out: str  # the output folder
    # summary.json as a dict; left out of the repr, which would print every sample
    summary: Dict[str, Any] = field(default_factory=dict, repr=False)
    dropped_events: int = 0  # device readings and data an event consumer could not keep up with

    @property
    def ok(self) -> bool:
        return self.outcome is Outcome.OK

    @property
    def samples(self) -> List[Dict[str, Any]]:
        return list(self.summary.get("samples", []))

    @property
    def raw_files(self) -> List[str]:
        """The samples' raw files that were written, as absolute paths."""
        files = []
        for sample in self.samples:
            raw = sample.get("raw_data")  # relative to the output folder; absent when none
            if raw:
                files.append(os.path.join(self.out, raw))
        return files

    def check(self) -> "RunResult":
        """Raises RunFailed or RunInterrupted unless the run was ok; returns itself."""
        if self.outcome is Outcome.FAILED:
            raise RunFailed(self.error or "the run failed", self)
        if self.outcome is Outcome.INTERRUPTED:
            raise RunInterrupted(self.error or "the run was interrupted", self)
        return self


_SAMPLE_COLUMNS = ("RawFile", "Vial", "InjectionVolume", "Method", "HplcMethod", "SampleName", "Description")


def _write_sample_list(samples: Sequence[Mapping[str, Any]], base: str, folder: str) -> str:
    """<folder>/samples.csv from dicts of its columns; relative method paths are taken from
    `base`."""
    # Every column of a sample list; a sample leaves out those it has nothing for.
    columns: List[str] = list(_SAMPLE_COLUMNS)
    for sample in samples:
        if not isinstance(sample, Mapping):
            raise TypeError(f"a sample must be a mapping of sample-list columns, not {type(sample).__name__}")
        for key in sample:
            if key not in columns:
                columns.append(str(key))
    path = os.path.join(folder, "samples.csv")
    with open(path, "w", newline="", encoding="utf-8") as f:
        writer = csv.writer(f)
        writer.writerow(columns)
        for sample in samples:
            row = []
            for column in columns:
                value = sample.get(column, "")
                text = "" if value is None else str(value)
                if text and (column in ("Method", "HplcMethod") or column.startswith("Method:")):
                    if not os.path.isabs(text):
                        text = os.path.join(base, text)
                row.append(text)
            writer.writerow(row)
    return path


class Run:
    """A run going on in a thread of its own. Iterate over it for its events (dicts with a
    "type": list_started, sample, device, data, message, list_ended); stop() ends it cleanly;
    wait() returns its RunResult."""

    def __init__(self, native: Any, out: str):
        self._native = native
        self._out = out
        self._result: Optional[RunResult] = None
        native.start()

    def __iter__(self) -> Iterator[Dict[str, Any]]:
        return self

    def __next__(self) -> Dict[str, Any]:
        # Short waits, so that Ctrl-C reaches the main thread between them. A KeyboardInterrupt
        # may come at any point of the loop: the whole of it stops the run.
        try:
            while True:
                event = self._native.next(0.1)
                if event is not None:
                    if event["type"] == "list_ended":
                        event["summary"] = json.loads(event["summary"])
                    return event
        except KeyboardInterrupt:
            self.stop()
            raise

    def stop(self) -> None:
        """Stops the run as Ctrl-C stops inlet-run; safe from any thread."""
        self._native.stop()

    @property
    def stop_requested(self) -> bool:
        return bool(self._native.stop_requested())

    def done(self) -> bool:
        return self._native.wait(0) is not None

    def wait(self, timeout: Optional[float] = None) -> Optional[RunResult]:
        """Waits for the end (None: as long as it takes) and returns the RunResult, or None when
        `timeout` passed first. Ctrl-C while waiting stops the run and waits for its clean end."""
        if self._result is not None:
            return self._result
        status = self._wait(timeout)
        if status is None:
            return None
        summary: Dict[str, Any] = {}
        text = self._native.summary()
        if text:
            try:
                summary = json.loads(text)
            except ValueError:
                summary = {}
        self._result = RunResult(
            outcome=Outcome.from_exit_status(status),
            exit_status=status,
            error=self._native.error(),
            out=self._out,
            summary=summary,
            dropped_events=self._native.dropped(),
        )
        return self._result

    def _wait(self, timeout: Optional[float]) -> Optional[int]:
        try:
            return self._wait_steps(timeout)
        except KeyboardInterrupt:
            self.stop()
        # The run ends cleanly; a second Ctrl-C does not cut that short.
        while True:
            try:
                return self._native.wait(None)
            except KeyboardInterrupt:
                continue

    def _wait_steps(self, timeout: Optional[float]) -> Optional[int]:
        step = 0.1
        left = timeout
        while True:
            wait = step if left is None else min(step, max(left, 0.0))
            status = self._native.wait(wait)
            if status is not None:
                return status
            if left is not None:
                left -= wait
                if left <= 0:
                    return None

    def __enter__(self) -> "Run":
        return self

    def __exit__(self, *exc: Any) -> None:
        if not self.done():
            self.stop()
        self.wait()


class Workstation:
    """A workstation file (a registry export naming the instruments, docs/instruments.md)."""

    def __init__(self, path: PathLike):
        self.path = os.path.abspath(_path(path, "the workstation"))
        if not os.path.exists(self.path):
            raise FileNotFoundError(2, "no such workstation file", self.path)
        try:
            rows = _inlet.list_instruments(self.path)
        except RuntimeError as e:
            raise WorkstationError(str(e)) from None
        self.instruments: List[Instrument] = [
            Instrument(r["key"], r["kind"], r["label"], r["component"], r["driven"], r["reason"] or None)
            for r in rows
        ]

    def __repr__(self) -> str:
        return f"Workstation({self.path!r}, {len(self.instruments)} instruments)"

    def instrument(self, key: str) -> Instrument:
        for instrument in self.instruments:
            if instrument.key.lower() == key.lower():
                return instrument
        raise KeyError(key)

    def start(
        self,
        samples: Union[PathLike, Sequence[Mapping[str, Any]]],
        out: PathLike = "out",
        speed: Optional[float] = None,
        *,
        continue_on_error: bool = False,
        skip: Iterable[str] = (),
        exports: Iterable[str] = (),
        check_only: bool = False,
        base: Optional[PathLike] = None,
        events: bool = True,
    ) -> Run:
        """Starts a run of `samples` (a sample-list file, or dicts of its columns whose relative
        method paths are taken from `base`, default the workstation's folder) into `out`, at
        `speed` (default INLET_CLOCK_SPEED, else DEFAULT_SPEED). Returns the Run at once."""
        out_dir = os.path.abspath(_path(out, "out"))
        if isinstance(samples, (str, os.PathLike)):
            sample_list = os.path.abspath(os.fspath(samples))
            if not os.path.exists(sample_list):
                raise FileNotFoundError(2, "no such sample list", sample_list)
        elif isinstance(samples, Sequence) and not isinstance(samples, (bytes, bytearray)):
            if not samples:
                raise ValueError("no samples to run")
            # The list is kept with the outputs: the summary and the errors name it.
            os.makedirs(out_dir, exist_ok=True)
            folder = os.path.abspath(_path(base, "base")) if base is not None else os.path.dirname(self.path)
            sample_list = _write_sample_list(samples, folder, out_dir)
        else:
            raise TypeError(
                "samples must be a sample-list path or a list of dicts of its columns, "
                f"not {type(samples).__name__}"
            )
        run_speed = _speed(speed)
        for name, values in (("skip", skip), ("exports", exports)):
            if isinstance(values, str):
                raise TypeError(f"{name} must be a list of strings, not a string")
        native = _inlet._Run(
            self.path,
            sample_list,
            out_dir,
            run_speed,
            continue_on_error=bool(continue_on_error),
            skip=[str(s) for s in skip],
            exports=[str(e) for e in exports],
            check=bool(check_only),
            events=bool(events),
        )
        return Run(native, out_dir)

    def events(self, samples: Union[PathLike, Sequence[Mapping[str, Any]]], out: PathLike = "out",
               speed: Optional[float] = None, **options: Any) -> Run:
        """The same as start(): a Run to iterate over for the events."""
        return self.start(samples, out, speed, **options)

    def run(
        self,
        samples: Union[PathLike, Sequence[Mapping[str, Any]]],
        out: PathLike = "out",
        speed: Optional[float] = None,
        on_event: Optional[Callable[[Dict[str, Any]], Any]] = None,
        check: bool = True,
        **options: Any,
    ) -> RunResult:
        """Runs the samples to the end and returns the RunResult; with `check` (the default) a
        failed run raises RunFailed and a stopped one RunInterrupted, with inlet-run's texts.
        `on_event` is called in this thread with each event. Ctrl-C stops the run cleanly."""
        if on_event is not None and not callable(on_event):
            raise TypeError("on_event must be callable")
        run = self.start(samples, out, speed, events=on_event is not None, **options)
        interrupted = False
        if on_event is not None:
            try:
                for event in run:
                    try:
                        on_event(event)
                    except BaseException:
                        run.stop()
                        run.wait()
                        raise
            except KeyboardInterrupt:
                interrupted = True
                run.stop()
        result = run.wait()
        assert result is not None
        if check:
            result.check()
        elif interrupted:
            raise KeyboardInterrupt
        return result


def _speed(speed: Optional[float]) -> float:
    if speed is None:
        text = os.environ.get("INLET_CLOCK_SPEED")
        if text:
            try:
                return _inlet.check_speed(float(text))
            except ValueError as e:
                raise ValueError(f"INLET_CLOCK_SPEED: {e}") from None
        return DEFAULT_SPEED
    if isinstance(speed, bool) or not isinstance(speed, (int, float)):
        raise TypeError(f"speed must be a number, not {type(speed).__name__}")
    if not math.isfinite(float(speed)):
        raise ValueError(f"speed: {speed} is not a finite number")
    return _inlet.check_speed(float(speed))


@dataclass(frozen=True)
class Group:
    """A group of channels one open of a control made."""

    id: int
    opened_by: str  # "analog", "readback", "channel"
    handle_argument: int
    channel_count: int
    opened_at: str
    closed_at: str
    closed: bool
    opened_for: str


class Channel:
    """An analog channel of a raw file: metadata, and its points read on first use."""

    def __init__(self, file: "RawFile", facts: Dict[str, Any]):
        self._file = file
        self.id: int = facts["id"]
        self.group: int = facts["group"]
        self.opened_by: str = facts["opened_by"]
        self.number: int = facts["number"]
        self.name: str = facts["name"]
        self.units: str = facts["units"]
        self.points: int = facts["points"]
        self.value_count: int = facts["values"]
        self.first_time: float = facts["first_time"]
        self.last_time: float = facts["last_time"]
        self.min_value: float = facts["min_value"]
        self.max_value: float = facts["max_value"]
        self.closed: bool = facts["closed"]
        self.opened_at: str = facts["opened_at"]
        self.opened_for: str = facts["opened_for"]
        self._data: Any = None

    def __repr__(self) -> str:
        return f"Channel({self.name!r}, {self.points} points, {self.units!r})"

    def _read(self) -> Any:
        if self._data is None:
            try:
                self._data = self._file._native.points(self.id)
            except RuntimeError as e:
                raise RawFileError(str(e)) from None
        return self._data

    @property
    def times(self) -> Any:
        """Minutes, a float64 numpy array (read once, shared with values)."""
        return self._read()[0]

    @property
    def values(self) -> Any:
        """A float64 numpy array; NaN where no value was stored."""
        return self._read()[1]


class Spectra:
    """A spectral function: scans as a 2-D array (scans x wavelengths) with their times."""

    def __init__(self, file: "RawFile", facts: Dict[str, Any]):
        self._file = file
        self.id: int = facts["id"]
        self.name: str = facts["name"]
        self.range1: int = facts["range1"]
        self.range2: int = facts["range2"]
        self.scans: int = facts["scans"]
        self.first_time: float = facts["first_time"]
        self.last_time: float = facts["last_time"]
        self.min_value: float = facts["min_value"]
        self.max_value: float = facts["max_value"]
        self.min_wavelength: float = facts["min_wavelength"]
        self.max_wavelength: float = facts["max_wavelength"]
        self.max_points: int = facts["max_points"]
        self.closed: bool = facts["closed"]
        self.opened_at: str = facts["opened_at"]
        self.opened_for: str = facts["opened_for"]
        self._data: Any = None

    def __repr__(self) -> str:
        return f"Spectra({self.name!r}, {self.scans} scans)"

    def _read(self) -> Any:
        if self._data is None:
            try:
                self._data = self._file._native.spectra(self.id)
            except RuntimeError as e:
                raise RawFileError(str(e)) from None
        return self._data

    @property
    def times(self) -> Any:
        """Each scan's time, minutes (float64, n)."""
        return self._read()[0]

    @property
    def wavelengths(self) -> Any:
        """Every wavelength any scan holds, ascending, nm (float32, m)."""
        return self._read()[1]

    @property
    def values(self) -> Any:
        """float32, n x m; NaN where a scan holds no value at that wavelength."""
        return self._read()[2]

    def spectrum_at(self, time: float) -> Any:
        """The scan nearest `time` (minutes), as a 1-D array over `wavelengths`."""
        import numpy

        if self.scans == 0:
            raise ValueError(f"{self.name}: no scans")
        return self.values[int(numpy.argmin(numpy.abs(self.times - time)))]


class RawFile:
    """A raw data file (docs/raw-data.md) opened for reading."""

    def __init__(self, path: PathLike):
        self.path = os.path.abspath(_path(path, "the raw file"))
        if not os.path.exists(self.path):
            raise FileNotFoundError(2, "no such raw file", self.path)
        try:
            self._native = _inlet._RawFile(self.path)
        except ValueError as e:
            raise RawFileError(str(e)) from None
        self.host_name: str = self._native.host_name
        self.created: str = self._native.created
        self.format: str = self._native.format
        self.complete: bool = self._native.complete
        self.sample: Dict[str, str] = dict(self._native.sample)
        self.groups: List[Group] = [Group(**g) for g in self._native.groups()]
        self.channels: List[Channel] = [Channel(self, c) for c in self._native.channels()]
        self.spectra: List[Spectra] = [Spectra(self, f) for f in self._native.functions()]

    def __repr__(self) -> str:
        return f"RawFile({self.path!r}, {len(self.channels)} channels, {len(self.spectra)} spectral functions)"

    def channel(self, name: str) -> Channel:
        for channel in self.channels:
            if channel.name == name:
                return channel
        raise KeyError(f"{self.path}: no channel {name!r} (it has {', '.join(c.name for c in self.channels)})")

    def export(self, format: str = "csv", out: Optional[PathLike] = None, channels: Iterable[str] = (),
               **options: Any) -> str:
        """Exports as `inlet-raw export` does (andi, mzml, csv). With out="-" the export's text
        (bytes) is returned; else what inlet-raw printed."""
        args = ["export", self.path, "--format", str(format)]
        if out is not None:
            args += ["--out", _path(out, "out")]
        for name in channels:
            args += ["--channel", str(name)]
        for key, value in options.items():
            flag = "--" + key.replace("_", "-")
            if value is True:
                args.append(flag)
            elif value not in (None, False):
                args += [flag, str(value)]
        return _raw_tool(args, binary=out == "-")

    def plot(self, out: Optional[PathLike] = None, channels: Iterable[str] = (), title: Optional[str] = None,
             width: Optional[int] = None) -> Any:
        """A picture as `inlet-raw plot` draws it (.png or .svg; out="-": the PNG's bytes)."""
        args = ["plot", self.path]
        if out is not None:
            args += ["--out", _path(out, "out")]
        for name in channels:
            args += ["--channel", str(name)]
        if title is not None:
            args += ["--title", str(title)]
        if width is not None:
            args += ["--width", str(int(width))]
        return _raw_tool(args, binary=out == "-")


def _raw_tool(args: List[str], binary: bool = False) -> Any:
    status, out, err = _inlet.raw_tool(args)
    if status != 0:
        text = err.decode("utf-8", "replace").strip() or f"inlet-raw {args[0]} failed"
        raise RawFileError(text)
    return out if binary else out.decode("utf-8", "replace")
