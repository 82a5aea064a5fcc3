#!/usr/bin/env python3
"""Runs the example sample list on the example workstation and plots one sample: its UV
chromatogram and the PDA spectrum at the chromatogram's highest peak.

    python3 run_and_plot.py [--out OUT] [--speed SPEED] [--sample N] [--picture FILE.png]
"""

import argparse
import os
import sys

import matplotlib

matplotlib.use("Agg")  # a file, no window
import matplotlib.pyplot as plt  # noqa: E402
import numpy  # noqa: E402

import inlet  # noqa: E402
from inlet import _paths  # noqa: E402


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default="out", help="the run's output folder (default: out)")
    parser.add_argument("--speed", type=float, default=600, help="clock speed (default: 600)")
    parser.add_argument("--sample", type=int, default=3, help="the sample to plot, from 1 (default: 3)")
    parser.add_argument("--picture", default=None, help="the picture (default: OUT/sample.png)")
    args = parser.parse_args()

    examples = _paths.EXAMPLES
    ws = inlet.Workstation(os.path.join(examples, "workstation.reg"))
    for instrument in ws.instruments:
        print(f"{instrument.key:6} {instrument.kind:12} {instrument.label}")

    def on_event(event):
        if event["type"] == "sample" and event["stage"] in ("ok", "failed", "interrupted"):
            print(f"sample {event['number']}: {event['stage']} {event['error']}".rstrip())

    try:
        result = ws.run(os.path.join(examples, "samples.csv"), out=args.out, speed=args.speed, on_event=on_event)
    except inlet.RunFailed as e:
        print(f"the run failed: {e}", file=sys.stderr)
        return 1
    except inlet.RunInterrupted as e:
        print(f"stopped: {e}", file=sys.stderr)
        return 130

    raw = inlet.RawFile(result.raw_files[args.sample - 1])
    uv = next(c for c in raw.channels if c.opened_for == "UV1")
    pda = raw.spectra[0]
    peak = float(uv.times[numpy.nanargmax(uv.values)])

    figure, (chromatogram, spectrum) = plt.subplots(1, 2, figsize=(11, 4))
    chromatogram.plot(uv.times, uv.values, lw=0.8)
    chromatogram.axvline(peak, color="grey", ls=":")
    chromatogram.set(xlabel="time (min)", ylabel=f"{uv.name} ({uv.units})",
                     title=f"{raw.sample.get('name', raw.host_name)}: {uv.name}")
    spectrum.plot(pda.wavelengths, pda.spectrum_at(peak), lw=0.8, color="tab:purple")
    spectrum.set(xlabel="wavelength (nm)", ylabel="absorbance", title=f"PDA spectrum at {peak:.2f} min")
    figure.tight_layout()
    picture = args.picture or os.path.join(args.out, "sample.png")
    figure.savefig(picture, dpi=100)
    print(f"wrote {picture}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
