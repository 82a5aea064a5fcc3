"""Shared set-up of the Python package's tests: the source tree's examples and one run of the
example list, which several tests read."""

import os
import shutil

import pytest

import inlet

SOURCE = os.environ.get("INLET_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.path.join(SOURCE, "examples")
# High, so the example list's seven samples take seconds; the instruments' timing scales with it.
SPEED = 1200.0


def inlet_raw():
    """The inlet-raw program of this build."""
    path = os.environ.get("INLET_RAW") or shutil.which("inlet-raw")
    if not path:
        pytest.skip("inlet-raw is not found (INLET_RAW)")
    return path


@pytest.fixture(scope="session")
def example_run(tmp_path_factory):
    """The example list, run once with its events kept."""
    out = tmp_path_factory.mktemp("example")
    events = []
    ws = inlet.Workstation(os.path.join(EXAMPLES, "workstation.reg"))
    result = ws.run(os.path.join(EXAMPLES, "samples.csv"), out=out, speed=SPEED, on_event=events.append)
    return result, events
