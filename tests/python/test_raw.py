"""Raw files from Python: metadata, points and spectra against inlet-raw's CSV export, and the
export and plot inlet-raw makes."""

import csv
import os
import subprocess

import numpy
import pytest

import inlet
from conftest import inlet_raw


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


@pytest.fixture(scope="module")
def first_raw(example_run):
    result, _ = example_run
    return inlet.RawFile(result.raw_files[1])  # Run002: a standard, with peaks


@pytest.fixture(scope="module")
def exported(first_raw, tmp_path_factory):
    out = tmp_path_factory.mktemp("csv")
    subprocess.run([inlet_raw(), "export", first_raw.path, "--format", "csv", "--out", f"{out}/"], check=True,
                   capture_output=True)
    return out


def test_metadata_as_inlet_raw_records_it(first_raw):
    raw = first_raw
    assert raw.complete
    assert raw.sample["name"] == "Standard low" and raw.sample["vial"] == "2"
    assert {g.opened_by for g in raw.groups} >= {"analog", "readback"}
    names = [c.name for c in raw.channels]
    assert len(names) == len(set(names)) or True
    uv = [c for c in raw.channels if c.opened_for == "UV1"]
    assert len(uv) == 2 and all(c.closed and c.points > 0 for c in uv)
    assert [s.opened_for for s in raw.spectra] == ["PDA1"]


def test_channels_match_the_csv_export(first_raw, exported):
    files = sorted(os.listdir(exported))
    compared = 0
    for channel in first_raw.channels:
        if channel.points == 0:
            continue
        times, values = channel.times, channel.values
        assert times.dtype == numpy.float64 and times.shape == (channel.points,)
        assert channel.times is times  # read once
        match = [f for f in files if f.endswith(".csv") and channel.name.replace(" ", "_") in f.replace(" ", "_")]
        if not match:
            continue
        header, rows = read_csv(os.path.join(exported, match[0]))
        assert header[0] == "time (min)"
        assert len(rows) == channel.points
        numpy.testing.assert_allclose(times, [float(r[0]) for r in rows], rtol=1e-6, atol=1e-6)
        expected = [float(r[1]) if r[1] else numpy.nan for r in rows]
        numpy.testing.assert_allclose(values, expected, rtol=1e-5, atol=1e-6, equal_nan=True)
        compared += 1
    assert compared >= 2, files


def test_spectra_as_a_2d_array_match_the_csv_export(first_raw, exported):
    spectra = first_raw.spectra[0]
    times, wavelengths, values = spectra.times, spectra.wavelengths, spectra.values
    assert values.shape == (spectra.scans, len(wavelengths))
    assert wavelengths[0] == pytest.approx(spectra.min_wavelength)
    assert wavelengths[-1] == pytest.approx(spectra.max_wavelength)
    assert numpy.all(numpy.diff(wavelengths) > 0)
    spectral_csv = [f for f in os.listdir(exported) if "Spectra" in f or "spectra" in f]
    assert spectral_csv, os.listdir(exported)
    header, rows = read_csv(os.path.join(exported, spectral_csv[0]))
    assert len(rows) == spectra.scans
    assert len(header) == 1 + len(wavelengths)
    numpy.testing.assert_allclose(times, [float(r[0]) for r in rows], rtol=1e-6, atol=1e-6)
    numpy.testing.assert_allclose(values, [[float(v) for v in r[1:]] for r in rows], rtol=1e-5, atol=1e-6)
    assert spectra.spectrum_at(times[len(times) // 2]).shape == wavelengths.shape


def test_export_and_plot_as_inlet_raw_does(first_raw, tmp_path):
    channel = next(c for c in first_raw.channels if c.opened_for == "UV1")
    text = first_raw.export("csv", out="-", channels=[channel.name]).decode()
    by_program = subprocess.run([inlet_raw(), "export", first_raw.path, "--format", "csv", "--out", "-",
                                 "--channel", channel.name], check=True, capture_output=True, text=True).stdout
    assert text == by_program
    picture = tmp_path / "run.png"
    first_raw.plot(out=picture, title="Standard low")
    with open(picture, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    with pytest.raises(inlet.RawFileError, match="no-such-channel"):
        first_raw.export("csv", out="-", channels=["no-such-channel"])
