"""Simulated workstations built in code, to try a method or a sample list before an instrument is
free. The simulators (docs/simulators.md) are built into the engine; a SimulatedWorkstation writes
the workstation file that configures them, with the settings and faults given here.

    ws = inlet.sim.lc()                       # autosampler, pump, UV and PDA detectors
    ws.fault("Pump1", ErrorAtMinute=0.5, ErrorLevel=2, ErrorText="Seal wash low")
    result = ws.run(ws.example_samples(1), out="out", speed=600)
"""

from __future__ import annotations

import os
import shutil
from dataclasses import dataclass, field
from typing import Any, Dict, List, Mapping, Optional, Sequence, Union

from . import _paths

__all__ = ["SimulatedInstrument", "SimulatedWorkstation", "lc", "gc", "FAULT_SETTINGS"]

# The settings every simulator takes to misbehave (docs/simulators.md, "Settings").
FAULT_SETTINGS = (
    "FailOperation",
    "FailResult",
    "FailFromMinute",
    "FailCount",
    "FailCall",
    "FailCallMode",
    "StuckInState",
    "ErrorAtMinute",
    "ErrorLevel",
    "ErrorText",
)

_INSTRUMENTS = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvan\\Instruments"
_SIMULATORS = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvan\\Simulators"
_SETTINGS = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brisolant\\Inlets\\InletKernel\\Settings"

Value = Union[int, float, str]


@dataclass
class SimulatedInstrument:
    key: str
    clsid: str
    instrument_type: str
    label: str
    method_extension: str
    simulator: str  # the simulator's settings key: Pump, UV, PDA, Autosampler, GC, FID
    values: Dict[str, Value] = field(default_factory=dict)  # the instrument's own key
    settings: Dict[str, Value] = field(default_factory=dict)  # the simulator's


def _reg_value(name: str, value: Value) -> str:
    if isinstance(value, bool):
        raise TypeError(f"{name}: a setting is a whole number, a number or a text, not a bool")
    if isinstance(value, int):
        if not 0 <= value <= 0xFFFFFFFF:
            raise ValueError(f"{name}: {value} does not fit a registry DWORD")
        return f'"{_escape(name)}"=dword:{value:08x}'
    if isinstance(value, float):
        return f'"{_escape(name)}"="{value:g}"'
    if isinstance(value, str):
        return f'"{_escape(name)}"="{_escape(value)}"'
    raise TypeError(f"{name}: a setting is a whole number, a number or a text, not {type(value).__name__}")


def _escape(text: str) -> str:
    if "\n" in text or "\r" in text:
        raise ValueError(f"a registry value cannot hold a line break: {text!r}")
    return text.replace("\\", "\\\\").replace('"', '\\"')


class SimulatedWorkstation:
    """A workstation of simulated instruments. `kind` "lc" or "gc" starts from the example
    workstation of that kind (examples/workstation.reg, examples/gc/workstation.reg)."""

    def __init__(self, kind: str = "lc"):
        if kind not in ("lc", "gc"):
            raise ValueError(f'kind must be "lc" or "gc", not {kind!r}')
        self.kind = kind
        if kind == "lc":
            self._example = _paths.EXAMPLES
            self.instruments: List[SimulatedInstrument] = [
                SimulatedInstrument("AS1", "{2D6F81B4-C953-4A7E-B05D-9E4C17A3F268}", "AUTOSAMPLER",
                                    "Autosampler", "asm", "Autosampler",
                                    settings={"DrawSeconds": 12, "InjectSeconds": 3,
                                              "SyringeMicrolitres": 50, "SamplingRate": 1}),
                SimulatedInstrument("Pump1", "{5E1A9C3D-7B24-4F06-8D91-C2A6E4B07F15}", "PUMP", "LCPump",
                                    "met", "Pump", values={"SolventCount": 4},
                                    settings={"EquilibrationSeconds": 3, "SamplingRate": 2}),
                SimulatedInstrument("UV1", "{B3E8D2F1-64A7-4C19-9E5B-0D7A2C91F846}", "UV", "UVDetector",
                                    "uvm", "UV", settings={"Wavelengths": "254,273", "SamplingRate": 10}),
                SimulatedInstrument("PDA1", "{7C0F4A95-D2B8-4E63-A1F7-58E3B6D29C04}", "PDA", "PDADetector",
                                    "pda", "PDA", settings={"ScanRate": 5, "Step": 2}),
            ]
            self.host_settings: Dict[str, Value] = {"BedLayoutFile": "bed.txt"}
            self.system = ("LC", {"SampleTable": "sim/samples.txt"})
            self._files = ["methods", "hplc", "bed.txt", os.path.join("sim", "samples.txt")]
            self._samples = os.path.join(self._example, "samples.csv")
        else:
            self._example = os.path.join(_paths.EXAMPLES, "gc")
            self.instruments = [
                SimulatedInstrument("GC1", "{3F9B6D27-8C41-4E5A-B7D0-6A2E19C4F583}", "GCSYSTEM", "GC1", "gcm",
                                    "GC", values={"DeviceKind": "GC"},
                                    settings={"GCAtStart": "Off", "Columns": 1, "ColumnLengthM": 15,
                                              "ColumnDiameterMm": "0.25", "OvenTimeConstantSeconds": 10,
                                              "ReadyToleranceC": 1, "EquilibrationSeconds": 6,
                                              "PrepSeconds": 3, "CryoTimeOutMinutes": 60}),
                SimulatedInstrument("FID1", "{D86E0A4C-2F71-4B9E-A3C5-90B7E1F6D248}", "GCSYSTEM", "FID", "fid",
                                    "FID", values={"DeviceKind": "Detector"},
                                    settings={"SamplingRate": 20, "BaselinePA": 5, "NoisePA": "0.02"}),
            ]
            self.host_settings = {}
            self.system = ("GC", {"SampleTable": "samples.txt"})
            self._files = ["methods", "samples.txt"]
            self._samples = os.path.join(self._example, "samples.csv")

    def __repr__(self) -> str:
        keys = ", ".join(i.key for i in self.instruments)
        return f"SimulatedWorkstation({self.kind!r}: {keys})"

    def instrument(self, key: str) -> SimulatedInstrument:
        for instrument in self.instruments:
            if key.lower() in (instrument.key.lower(), instrument.label.lower()):
                return instrument
        raise KeyError(f"no simulated instrument {key!r} (there are {', '.join(i.key for i in self.instruments)})")

    def set(self, key: str, **settings: Value) -> "SimulatedWorkstation":
        """Sets simulator settings of an instrument (by key or label); returns itself."""
        instrument = self.instrument(key)
        for name, value in settings.items():
            _reg_value(name, value)  # refused here, not when the file is written
            instrument.settings[name] = value
        return self

    def fault(self, key: str, **settings: Value) -> "SimulatedWorkstation":
        """Makes an instrument misbehave: FailOperation, FailFromMinute, FailCount, StuckInState,
        ErrorAtMinute, ErrorLevel, ErrorText ... (docs/simulators.md)."""
        unknown = [name for name in settings if name not in FAULT_SETTINGS]
        if unknown:
            raise ValueError(f"not a fault setting: {', '.join(unknown)} (they are {', '.join(FAULT_SETTINGS)})")
        return self.set(key, **settings)

    def clear_faults(self, key: Optional[str] = None) -> "SimulatedWorkstation":
        for instrument in self.instruments if key is None else [self.instrument(key)]:
            for name in FAULT_SETTINGS:
                instrument.settings.pop(name, None)
        return self

    def text(self) -> str:
        """The workstation file."""
        lines = ["Windows Registry Editor Version 5.00", ""]
        for i in self.instruments:
            lines.append(f"[{_INSTRUMENTS}\\{i.key}]")
            values: Dict[str, Value] = {"ProxyCLSID": i.clsid, "InstrumentType": i.instrument_type}
            values.update(i.values)
            values.update({"InterfaceType": "Ethernet", "Label": i.label, "MethodExtension": i.method_extension})
            lines += [_reg_value(n, v) for n, v in values.items()]
            lines += ["", f"[{_INSTRUMENTS}\\{i.key}\\Configurations\\Default]", ""]
            lines.append(f"[{_SIMULATORS}\\{i.simulator}\\{i.clsid}]")
            lines += [_reg_value(n, v) for n, v in i.settings.items()]
            lines.append("")
        if self.host_settings:
            lines.append(f"[{_SETTINGS}]")
            lines += [_reg_value(n, v) for n, v in self.host_settings.items()]
            lines.append("")
        name, settings = self.system
        lines.append(f"[{_SIMULATORS}\\{name}]")
        lines += [_reg_value(n, v) for n, v in settings.items()]
        lines.append("")
        return "\n".join(lines)

    def save(self, folder: Union[str, "os.PathLike[str]"]) -> str:
        """Writes workstation.reg into `folder` with the example methods, bed and sample table
        beside it; returns the workstation file's path."""
        folder = os.path.abspath(os.fspath(folder))
        os.makedirs(folder, exist_ok=True)
        for name in self._files:
            source = os.path.join(self._example, name)
            target = os.path.join(folder, name)
            if os.path.isdir(source):
                shutil.copytree(source, target, dirs_exist_ok=True)
            else:
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copyfile(source, target)
        path = os.path.join(folder, "workstation.reg")
        with open(path, "w", encoding="utf-8") as f:
            f.write(self.text())
        return path

    def workstation(self, folder: Union[str, "os.PathLike[str]"]) -> Any:
        """Saves into `folder` and loads it: an inlet.Workstation."""
        from . import Workstation

        return Workstation(self.save(folder))

    def example_samples(self, count: Optional[int] = None) -> List[Dict[str, str]]:
        """The rows of the example sample list (the first `count`), as dicts of its columns."""
        import csv

        with open(self._samples, newline="", encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
        return rows if count is None else rows[:count]

    def run(self, samples: Optional[Union[str, Sequence[Mapping[str, Any]]]] = None,
            out: Union[str, "os.PathLike[str]"] = "out", speed: Optional[float] = None, **options: Any) -> Any:
        """Saves the workstation into <out>/workstation and runs `samples` (default: the example
        list) there; as inlet.Workstation.run."""
        folder = os.path.join(os.path.abspath(os.fspath(out)), "workstation")
        ws = self.workstation(folder)
        if samples is None:
            samples = self.example_samples()
        return ws.run(samples, out=out, speed=speed, base=folder, **options)


def lc() -> SimulatedWorkstation:
    """The example LC workstation: autosampler, pump, UV and PDA detectors."""
    return SimulatedWorkstation("lc")


def gc() -> SimulatedWorkstation:
    """The example GC workstation: a GC and its FID."""
    return SimulatedWorkstation("gc")
