"""The simulators from Python: workstations built in code, faults reaching Python."""

import os

import pytest

import inlet
from conftest import SPEED


def test_a_simulated_gc_runs(tmp_path):
    result = inlet.sim.gc().run(inlet.sim.gc().example_samples(1), out=tmp_path, speed=SPEED)
    assert result.ok
    raw = inlet.RawFile(result.raw_files[0])
    assert [c.opened_for for c in raw.channels if c.opened_by == "analog"] == ["FID1"]


def test_a_failing_operation_fails_the_run_with_its_device(tmp_path):
    ws = inlet.sim.lc().fault("Pump1", FailOperation="SetupMethod")
    with pytest.raises(inlet.RunFailed) as caught:
        ws.run(ws.example_samples(1), out=tmp_path, speed=SPEED)
    assert "LCPump" in str(caught.value), str(caught.value)
    sample = caught.value.result.summary["samples"][0]
    assert sample["status"] == "failed"


def test_an_instrument_warning_arrives_as_an_event(tmp_path):
    ws = inlet.sim.lc().fault("Pump1", ErrorAtMinute=0.5, ErrorLevel=2, ErrorText="Seal wash low")
    events = []
    result = ws.run(ws.example_samples(2)[1:], out=tmp_path, speed=SPEED, on_event=events.append)
    assert result.ok, result.error
    warnings = [e for e in events if e["type"] == "message" and "Seal wash low" in e["text"]]
    assert warnings and warnings[0]["level"] == "warning" and warnings[0]["device"] == "LCPump"
    assert warnings[0]["number"] == 1


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda ws: ws.fault("Pump1", NotAFault=1), ValueError),
        (lambda ws: ws.set("Pump1", Flag=True), TypeError),
        (lambda ws: ws.set("NoSuchInstrument", SamplingRate=1), KeyError),
        (lambda ws: ws.set("Pump1", ErrorText="two\nlines"), ValueError),
    ],
)
def test_bad_settings_are_refused_at_once(call, error):
    with pytest.raises(error):
        call(inlet.sim.lc())


def test_a_kind_that_is_not_simulated():
    with pytest.raises(ValueError, match='"lc" or "gc"'):
        inlet.sim.SimulatedWorkstation("ms")
