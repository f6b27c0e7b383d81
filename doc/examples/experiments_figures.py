#!/usr/bin/env python3
"""The two worked examples of doc/experiments.md, run and drawn:

  a shock tube: n-heptane/air, phi = 0.67, 714 K, 20.3 bar behind the reflected shock, with
  the facility's pressure rise of 3 %/ms and the data set's definition (CH* d/dt max, CH as
  the proxy of CH*): Vandersickel et al. 2012 in ../shared/chemked/n-heptane/;
  a rapid compression machine: a methyl pentanoate trace (phi = 1, 15 bar) of
  ../shared/chemked/rcm-volume-history/ imposed on n-heptane/air of the same phi, the delay
  at the largest dP/dt from the end of compression.

    doc/examples/experiments_figures.py [--tausens build/tausens] [--out doc]

writes experiments-shock-tube.png and experiments-rcm.png and prints the delays.
"""
import argparse
import glob
import json
import os
import subprocess
import tempfile

import cantera as ct
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import yaml  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKOUT = os.path.dirname(os.path.dirname(HERE))
SHARED = os.path.join(os.path.dirname(CHECKOUT), "shared", "chemked")
MECH = os.path.join(os.path.dirname(ct.__file__), "..", "cantera_adaptive_testing",
                    "mechanisms", "n-heptane-c7h16-654-4846.yaml")


def run(binary, args, directory):
    done = subprocess.run([binary, *args], cwd=directory, capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(done.stderr)
    summary = json.load(open(os.path.join(directory, "summary.json")))
    data = np.loadtxt(os.path.join(directory, "output.dat"), comments="#")
    return summary, data, done


def shock_tube(binary, work, out):
    d = os.path.join(work, "shock-tube")
    os.makedirs(d)
    P5 = 20.3e5 / ct.one_atm
    args = ["-T", "714", "-P", repr(P5), "-m", MECH, "-c", "NC7H16:0.00887,O2:0.1457,N2:0.84543",
            "--pressure-rise", "30", "-t", "8e-3", "-r", "1e-8", "--ignition", "max-slope:CH*",
            "--proxy", "CH"]
    s, data, done = run(binary, args, d)
    gas = ct.Solution(MECH)
    names = open(os.path.join(d, "output.dat")).readlines()[1].split()
    ch = names.index("CH")
    t, T, P = data[:, 0] * 1e3, data[:, 1], data[:, 2] / 1e5
    fig, (a, b) = plt.subplots(2, 1, figsize=(7, 6), sharex=True)
    a.plot(t, T, color="C3")
    a.set_ylabel("T (K)")
    a2 = a.twinx()
    a2.plot(t, P, color="C0")
    a2.set_ylabel("P (bar)", color="C0")
    b.semilogy(t, np.maximum(data[:, ch], 1e-20), color="C2", label="CH mass fraction")
    b.set_ylabel("Y(CH)")
    b.set_xlabel("t (ms)")
    ig = s["ignition"]
    for ax in (a, b):
        ax.axvline(ig["delay_s"] * 1e3, color="k", ls="--", lw=1)
        ax.axvline(ig["first_stage_delay_s"] * 1e3, color="0.5", ls=":", lw=1)
        ax.axvline(4.685, color="C1", lw=1)
    b.set_ylim(1e-14, None)
    a.set_title("n-heptane/air, 714 K, 20.3 bar, pressure rise 3 %/ms")
    b.legend(["CH", f"max d[CH]/dt: {ig['delay_s'] * 1e3:.3f} ms",
              f"first stage: {ig['first_stage_delay_s'] * 1e3:.3f} ms",
              "measured (CH* d/dt max): 4.685 ms"], loc="lower right", fontsize=8)
    fig.tight_layout()
    fig.savefig(os.path.join(out, "experiments-shock-tube.png"), dpi=110)
    print("shock tube:", json.dumps(ig), "threshold delay", s["ignition_delay_s"])


def rcm(binary, work, out):
    path = sorted(glob.glob(os.path.join(SHARED, "rcm-volume-history", "*phi-1.0*")))[0]
    point = yaml.safe_load(open(path))["datapoints"][0]
    rows = point["volume-history"]["values"]
    d = os.path.join(work, "rcm")
    os.makedirs(d)
    with open(os.path.join(d, "volume.txt"), "w") as f:
        f.write("".join(f"{a!r} {b!r}\n" for a, b in rows))
    T0 = float(point["temperature"][0].split()[0])
    P0 = float(point["pressure"][0].split()[0]) * 1e5 / ct.one_atm
    args = ["-T", repr(T0), "-P", repr(P0), "-m", MECH, "--phi", "1", "--fuel", "NC7H16:1",
            "--oxidizer", "O2:1,N2:3.76", "--volume-history", "volume.txt", "-t", "0.06",
            "-r", "1e-8", "--ignition", "max-dPdt"]
    s, data, done = run(binary, args, d)
    t, T, P = data[:, 0] * 1e3, data[:, 1], data[:, 2] / 1e5
    ig = s["ignition"]
    eoc = s["inputs"]["end_of_compression_s"] * 1e3
    fig, (a, b) = plt.subplots(2, 1, figsize=(7, 6), sharex=True)
    a.plot(t, P, color="C0")
    a.set_ylabel("P (bar)")
    b.plot(t, T, color="C3")
    b.set_ylabel("T (K)")
    b.set_xlabel("t (ms)")
    v = np.array(rows)
    a3 = a.twinx()
    a3.plot(v[:, 0] * 1e3, v[:, 1], color="0.6", lw=0.8)
    a3.set_ylabel("V (cm3, the trace)", color="0.4")
    for ax in (a, b):
        ax.axvline(eoc, color="0.5", ls=":", lw=1)
        ax.axvline(ig["delay_s"] * 1e3, color="k", ls="--", lw=1)
    a.set_xlim(0, max(60, ig["delay_s"] * 1e3 + 5))
    a.set_title("methyl pentanoate RCM trace (phi = 1, 15 bar) on n-heptane/air")
    b.legend(["T", f"end of compression: {eoc:.2f} ms",
              f"max dP/dt: {ig['delay_after_compression_s'] * 1e3:.3f} ms after it"],
             loc="upper left", fontsize=8)
    fig.tight_layout()
    fig.savefig(os.path.join(out, "experiments-rcm.png"), dpi=110)
    print("rcm:", json.dumps(ig), "compressed T", s["Tign_K"])


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--tausens", default=os.path.join(CHECKOUT, "build", "tausens"))
    p.add_argument("--out", default=os.path.join(CHECKOUT, "doc"))
    a = p.parse_args()
    with tempfile.TemporaryDirectory() as work:
        shock_tube(os.path.abspath(a.tausens), work, a.out)
        rcm(os.path.abspath(a.tausens), work, a.out)


if __name__ == "__main__":
    main()
