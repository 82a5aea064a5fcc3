"""Runs from Python: the example list with its events, the outcomes and their texts, a stop from
another thread and Ctrl-C."""

import json
import os
import signal
import subprocess
import sys
import textwrap
import threading

import numpy
import pytest

import inlet
from conftest import EXAMPLES, SPEED


def test_workstation_lists_its_instruments():
    ws = inlet.Workstation(os.path.join(EXAMPLES, "workstation.reg"))
    assert [(i.key, i.kind, i.label, i.driven) for i in ws.instruments] == [
        ("AS1", "autosampler", "Autosampler", True),
        ("Pump1", "pump", "LCPump", True),
        ("UV1", "detector", "UVDetector", True),
        ("PDA1", "detector", "PDADetector", True),
    ]
    assert "simulated LC pump" in ws.instrument("pump1").component
    assert all(i.reason is None for i in ws.instruments)


def test_example_list_runs_with_its_events(example_run):
    result, events = example_run
    assert result.outcome is inlet.Outcome.OK and result.exit_status == 0 and result.error == ""
    with open(os.path.join(result.out, "summary.json"), encoding="utf-8") as f:
        assert result.summary == json.load(f)
    assert len(result.raw_files) == 7 and all(os.path.exists(p) for p in result.raw_files)

    kinds = [e["type"] for e in events]
    assert kinds[0] == "list_started" and kinds[-1] == "list_ended"
    started = events[0]
    assert started["samples"] == 7
    assert started["instruments"] == ["Autosampler", "LCPump", "UVDetector", "PDADetector"]
    ended = events[-1]
    assert ended["exit_status"] == 0 and ended["summary"] == result.summary

    # Each sample in the list's order, through its stages, ending ok.
    stages = [(e["number"], e["stage"]) for e in events if e["type"] == "sample"]
    expected = []
    for n in range(1, 8):
        expected += [(n, "injecting"), (n, "running"), (n, "ok")]
    assert stages == expected
    last = [e for e in events if e["type"] == "sample"][-1]
    assert last["list"] == {"done": 7, "failed": 0, "total": 7, "interrupted": False}
    assert last["raw_file"] == os.path.join("raw", "Run007.sqlite")

    # Every device was polled in every sample, and the readings show runs.
    devices = [e for e in events if e["type"] == "device"]
    assert {(e["number"], e["label"]) for e in devices} == {
        (n, label) for n in range(1, 8) for label in started["instruments"]
    }
    assert any(e["reading"]["running"] for e in devices if e["label"] == "LCPump")

    # Data as they reached the files: the UV detector's channels and the PDA's scans.
    data = [e for e in events if e["type"] == "data"]
    channels = {e["channel"] for e in data if not e["spectral"]}
    assert {"(1) UV 254 nm", "(1) UV 273 nm", "Pressure", "Flow"} <= channels, channels
    scans = [e for e in data if e["spectral"]]
    assert scans and all(len(e["x"]) == len(e["y"]) > 0 for e in scans)
    for e in data:
        if not e["spectral"]:
            assert isinstance(e["times"], numpy.ndarray) and len(e["times"]) == len(e["values"])


def test_a_stop_from_another_thread_ends_the_run_cleanly(tmp_path):
    ws = inlet.Workstation(os.path.join(EXAMPLES, "workstation.reg"))
    # Slow enough that the first sample is still running when the stop comes.
    run = ws.start(os.path.join(EXAMPLES, "samples.csv"), out=tmp_path, speed=60)
    stopper = None
    for event in run:
        if event["type"] == "sample" and event["stage"] == "running" and stopper is None:
            stopper = threading.Thread(target=run.stop)
            stopper.start()
    stopper.join()
    result = run.wait()
    assert result.outcome is inlet.Outcome.INTERRUPTED and result.exit_status == 130
    samples = result.summary["samples"]
    assert samples[0]["status"] == "interrupted"
    assert samples[0]["error"] == "interrupted by SIGINT"
    assert all(s["status"] == "not run" for s in samples[1:])
    with pytest.raises(inlet.RunInterrupted) as caught:
        result.check()
    assert caught.value.result is result
    # The interrupted sample's file was closed: what it holds can be read.
    raw = inlet.RawFile(result.raw_files[0])
    assert raw.complete


def test_a_run_in_a_thread_of_its_own_reports_through_wait(tmp_path):
    ws = inlet.Workstation(os.path.join(EXAMPLES, "workstation.reg"))
    box = {}
    worker = threading.Thread(
        target=lambda: box.update(result=ws.run([{"RawFile": "One", "Vial": 1, "InjectionVolume": 10,
                                                  "Method": "methods/Gradient"}],
                                                out=tmp_path, speed=SPEED, check=False)))
    worker.start()
    worker.join(timeout=120)
    assert not worker.is_alive()
    result = box["result"]
    assert result.ok, result.error
    assert [s["status"] for s in result.summary["samples"]] == ["ok"]


def test_one_run_at_a_time_in_a_process(tmp_path):
    ws = inlet.Workstation(os.path.join(EXAMPLES, "workstation.reg"))
    first = ws.start(os.path.join(EXAMPLES, "samples.csv"), out=tmp_path / "a", speed=60, events=False)
    try:
        # The first has taken the engine before the second asks, once its first event came... or
        # at the latest when it is still running a moment later.
        while first.wait(0.05) is None and not os.path.exists(tmp_path / "a" / "raw"):
            pass
        second = ws.run(os.path.join(EXAMPLES, "samples.csv"), out=tmp_path / "b", speed=SPEED, check=False)
        assert second.outcome is inlet.Outcome.FAILED
        assert second.error == "another run is in progress in this process"
    finally:
        first.stop()
        first.wait()


def test_ctrl_c_in_the_python_process_stops_the_run_cleanly(tmp_path):
    script = textwrap.dedent(
        f"""
        import os, sys, inlet
        ws = inlet.Workstation({os.path.join(EXAMPLES, "workstation.reg")!r})
        def on_event(event):
            if event["type"] == "sample" and event["stage"] == "running":
                print("running", flush=True)
        try:
            ws.run({os.path.join(EXAMPLES, "samples.csv")!r}, out={str(tmp_path)!r}, speed=60,
                   on_event=on_event)
        except inlet.RunInterrupted as e:
            print("interrupted:", e, e.result.exit_status, flush=True)
            sys.exit(3)
        """
    )
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    assert child.stdout.readline().strip() == "running"
    child.send_signal(signal.SIGINT)
    out, _ = child.communicate(timeout=120)
    assert child.returncode == 3, out
    assert out.strip() == "interrupted: interrupted by SIGINT 130"
    with open(tmp_path / "summary.json", encoding="utf-8") as f:
        assert json.load(f)["samples"][0]["status"] == "interrupted"


def test_the_example_script_runs_the_example_list_and_plots_it(tmp_path):
    from conftest import SOURCE

    picture = tmp_path / "sample.png"
    done = subprocess.run(
        [sys.executable, os.path.join(SOURCE, "python", "examples", "run_and_plot.py"), "--out", str(tmp_path),
         "--speed", str(SPEED), "--picture", str(picture)],
        capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert "sample 7: ok" in done.stdout
    with open(picture, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
