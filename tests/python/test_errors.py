"""Bad inputs give clear exceptions with the context the programs give."""

import os

import pytest

import inlet
from conftest import EXAMPLES, SPEED


@pytest.mark.parametrize(
    "make, error, text",
    [
        (lambda d: inlet.Workstation(d / "missing.reg"), FileNotFoundError, "missing.reg"),
        (lambda d: inlet.Workstation(42), TypeError, "must be a path"),
        (lambda d: inlet.RawFile(d / "missing.sqlite"), FileNotFoundError, "missing.sqlite"),
        (lambda d: inlet.RawFile(None), TypeError, "must be a path"),
    ],
)
def test_missing_files_and_wrong_types(tmp_path, make, error, text):
    with pytest.raises(error, match=text):
        make(tmp_path)


def test_a_raw_file_that_is_not_one(tmp_path):
    path = tmp_path / "notes.sqlite"
    path.write_text("not a database\n")
    with pytest.raises(inlet.RawFileError) as caught:
        inlet.RawFile(path)
    assert str(path) in str(caught.value)


def test_a_workstation_file_that_is_not_one(tmp_path):
    path = tmp_path / "bad.reg"
    path.write_text("this is not a registry file\n")
    with pytest.raises(inlet.WorkstationError) as caught:
        inlet.Workstation(path)
    assert str(path) in str(caught.value)


@pytest.fixture
def workstation():
    return inlet.Workstation(os.path.join(EXAMPLES, "workstation.reg"))


@pytest.mark.parametrize(
    "options, error, text",
    [
        ({"samples": "missing.csv"}, FileNotFoundError, "missing.csv"),
        ({"samples": 7}, TypeError, "samples must be"),
        ({"samples": []}, ValueError, "no samples"),
        ({"speed": "fast"}, TypeError, "speed must be a number"),
        ({"speed": 1e9}, ValueError, "20000"),
        ({"on_event": 5}, TypeError, "on_event must be callable"),
        ({"skip": "AS1"}, TypeError, "skip must be a list"),
    ],
)
def test_bad_run_arguments(workstation, tmp_path, options, error, text):
    arguments = {"samples": os.path.join(EXAMPLES, "samples.csv"), "out": tmp_path, "speed": SPEED}
    arguments.update(options)
    with pytest.raises(error, match=text):
        workstation.run(**arguments)


def test_a_refused_sample_list_fails_with_inlet_runs_text(workstation, tmp_path):
    samples = [{"RawFile": "X1", "Vial": 1, "InjectionVolume": 10, "Method": "methods/NoSuchMethod"}]
    with pytest.raises(inlet.RunFailed) as caught:
        workstation.run(samples, out=tmp_path / "out", speed=SPEED)
    text = str(caught.value)
    assert text == f"{tmp_path / 'out' / 'samples.csv'}:2: Autosampler: no method file " + os.path.join(
        EXAMPLES, "methods", "NoSuchMethod.asm"
    ), text
    assert caught.value.result.exit_status == 1
