#!/usr/bin/env python3
"""The ignition definitions and facilities of tausens against an independent reference:
Cantera's reactor network, driven the same way, the same definitions evaluated on its dense
output (ReactorNet.advance on a uniform grid, CVODES's interpolant; rates by central
differences on the grid, extrema at the vertex of the parabola through three grid values).

    bench/experiments.py [--tausens build/tausens] [--quick]

Sections, each printed as a table with the ratios:
  delays      every definition x {constant volume, volume history (a synthetic
              compression: V to 1/5 along a half cosine in 5 ms, then held)} x {h2o2.yaml,
              gri30.yaml, nDodecane_Reitz.yaml}; constant pressure for the definitions that
              allow it. tausens at -r 1e-12 -a 1e-20, Cantera at rtol 1e-12, atol 1e-20.
              The volume history's delays are compared from the end of compression.
              (The pressure rise is checked against Cantera's C++ reactor network with the
              imposed ramp in tests/facilities_test.cpp: Cantera's Python reactors cannot
              impose a pressure.)
  cost        the run of a peak definition against the threshold's (processor time of the
              run, summary.json's cpu_time_s), and the adjoint of a peak against the
              threshold's adjoint, side by side in one run, pinned to one core.
  rcm         a methyl pentanoate RCM trace (../shared/chemked/rcm-volume-history/, phi = 1,
              15 bar) imposed on n-heptane/air of the same phi: the compression's
              temperature against the frozen isentrope while chemistry does not matter,
              and the delay from the end of compression (--quick skips it: 654 species).

The volume history's wall velocity is the derivative of GSL's Steffen spline of the rows, as
tausens takes it (libgsl through ctypes): the facility is the same, the reactor Cantera's.
"""
import argparse
import ctypes
import glob
import json
import math
import os
import subprocess
import sys
import tempfile

import cantera as ct
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKOUT = os.path.dirname(HERE)
CHEMKED = os.path.join(os.path.dirname(CHECKOUT), "shared", "chemked", "rcm-volume-history")

_gsl = ctypes.CDLL("libgsl.so")
_gsl.gsl_interp_alloc.restype = ctypes.c_void_p
_gsl.gsl_interp_alloc.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
_gsl.gsl_interp_init.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_double),
                                 ctypes.POINTER(ctypes.c_double), ctypes.c_size_t]
_gsl.gsl_interp_eval.restype = ctypes.c_double
_gsl.gsl_interp_eval.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_double),
                                 ctypes.POINTER(ctypes.c_double), ctypes.c_double,
                                 ctypes.c_void_p]
_gsl.gsl_interp_eval_deriv.restype = ctypes.c_double
_gsl.gsl_interp_eval_deriv.argtypes = _gsl.gsl_interp_eval.argtypes
STEFFEN = ctypes.c_void_p.in_dll(_gsl, "gsl_interp_steffen")


class Steffen:
    """GSL's Steffen spline of V(t), as tausens --volume-history reads the rows."""

    def __init__(self, t, V):
        self.n = len(t)
        self.t = (ctypes.c_double * self.n)(*t)
        self.V = (ctypes.c_double * self.n)(*V)
        self.interp = _gsl.gsl_interp_alloc(STEFFEN, self.n)
        _gsl.gsl_interp_init(self.interp, self.t, self.V, self.n)
        self.last = t[-1]
        self.V0 = self.value(0.0)

    def value(self, t):
        t = min(t, self.last)
        return _gsl.gsl_interp_eval(self.interp, self.t, self.V, t, None)

    def rate(self, t):
        if t > self.last:
            return 0.0
        return _gsl.gsl_interp_eval_deriv(self.interp, self.t, self.V, t, None)


def compression_rows(tc=5e-3, ratio=0.2, end=15e-3, dt=1e-4):
    rows = []
    for i in range(int(round(end / dt)) + 1):
        t = i * dt
        s = 0.5 * (1 - math.cos(math.pi * t / tc)) if t < tc else 1.0
        rows.append((t, 1.0 - (1.0 - ratio) * s))
    return rows


def reference(mech, phase, comp, T0, P, mode, tEnd, points, species, rows=None, tc=0.0,
              rtol=1e-12):
    """The definitions' delays on Cantera's dense output (a dict)."""
    gas = ct.Solution(mech, phase) if phase else ct.Solution(mech)
    gas.TPX = T0, P * ct.one_atm, comp
    if mode == "cp":
        r = ct.IdealGasConstPressureReactor(gas, clone=False)
    else:
        r = ct.IdealGasReactor(gas, clone=False)
    keep = []
    if rows is not None:
        spline = Steffen([a for a, _ in rows], [b for _, b in rows])
        r.volume = 1.0
        env = ct.Reservoir(gas, clone=True)
        w = ct.Wall(r, env, A=1.0, velocity=lambda t: spline.rate(t) / spline.V0)
        keep += [spline, env, w]
    net = ct.ReactorNet([r])
    net.rtol, net.atol = rtol, 1e-20
    h = tEnd / (points - 1)
    k = gas.species_index(species)
    T, Pr, X = np.empty(points), np.empty(points), np.empty(points)
    eoc = int(round(tc / h))
    Tign = None
    for i in range(points):
        if i:
            net.advance(i * h)
        T[i], Pr[i], X[i] = r.T, r.phase.P, r.phase.X[k]
        if i == eoc:
            frozen = ct.Solution(mech, phase) if phase else ct.Solution(mech)
            frozen.TDY = r.T, r.density, r.phase.Y
            frozen.equilibrate("UV" if mode != "cp" else "HP")
            Tign = T[i] + 0.2 * (frozen.T - T[i])
    T, Pr, X = T[eoc:], Pr[eoc:], X[eoc:]
    start = eoc * h

    def rate(q):
        return np.gradient(q, h)

    def vertex(q, i):
        a = 0.5 * (q[i + 1] - 2 * q[i] + q[i - 1]) / h**2
        b = 0.5 * (q[i + 1] - q[i - 1]) / h
        dt = -b / (2 * a)
        return i * h + dt, q[i] + b * dt + a * dt * dt

    def peak(q):
        i = int(np.argmax(q))
        return vertex(q, i)[0] if 0 < i < len(q) - 1 else float("nan")

    def crossing(q, level):
        i = int(np.argmax(q >= level))
        if i == 0 or q[i] < level:
            return float("nan")
        return h * (i - 1 + (level - q[i - 1]) / (q[i] - q[i - 1]))

    def extrapolated(q):
        d = rate(q)
        i = int(np.argmax(d))
        t_star, slope = vertex(d, i)
        u = t_star - i * h
        value = q[i] + (q[i + 1] - q[i - 1]) / (2 * h) * u + \
            0.5 * (q[i + 1] - 2 * q[i] + q[i - 1]) / h**2 * u * u
        return t_star - (value - q[0]) / slope

    i = int(np.argmax(X))
    d = {"T-threshold": crossing(T, Tign), "max-dTdt": peak(rate(T)),
         f"max:{species}": peak(X), f"max-slope:{species}": peak(rate(X)),
         f"half-max:{species}": crossing(X, 0.5 * vertex(X, i)[1]),
         "extrapolated:T": extrapolated(T), f"extrapolated:{species}": extrapolated(X)}
    if mode != "cp":
        d["max-dPdt"] = peak(rate(Pr))
        d["extrapolated:P"] = extrapolated(Pr)
    return {key: value + start for key, value in d.items()}


def tausens(binary, args, directory):
    os.makedirs(directory, exist_ok=True)
    done = subprocess.run([binary, *args], cwd=directory, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"tausens {' '.join(args)}: {done.stderr}")
    return json.load(open(os.path.join(directory, "summary.json")))


CASES = [
    # name, mechanism, phase, composition, T0, P, end, grid points, species
    ("h2o2", "h2o2.yaml", "", "H2:2,O2:1,N2:3.76", 1000.0, 1.0, 6e-4, 30001, "OH"),
    ("gri30", "gri30.yaml", "", "CH4:1,O2:2,N2:7.52", 1400.0, 10.0, 2e-3, 40001, "OH"),
    ("nDodecane", "nDodecane_Reitz.yaml", "nDodecane_IG", "c12h26:1,o2:18.5,n2:69.56", 1000.0,
     20.0, 2e-3, 40001, "oh"),
]
# The volume histories: the same mixtures diluted in argon, from a temperature that the
# compression takes to a delay of about a millisecond after it.
VOLUME = {"h2o2": ("H2:2,O2:1,AR:12", 420.0, 0.5, 8e-3, 80001),
          "gri30": ("CH4:1,O2:2,AR:12", 600.0, 2.0, 9e-3, 90001),
          "nDodecane": ("c12h26:1,o2:18.5,n2:69.56", 520.0, 1.0, 1e-2, 100001)}


def delays(binary, work, quick):
    print("\n== delays: tausens against Cantera's dense output (relative difference)")
    print(f"{'case':10s} {'mode':15s} {'definition':18s} {'tausens (s)':>14s} "
          f"{'Cantera (s)':>14s} {'rel. diff':>10s}")
    worst = 0.0
    for name, mech, phase, comp, T0, P, end, points, sp in CASES[:2] if quick else CASES:
        for mode in ("cp", "cv", "volume"):
            rows, tc, c, T, Pa, e, n = None, 0.0, comp, T0, P, end, points
            if mode == "volume":
                c, T, Pa, e, n = VOLUME[name]
                rows, tc = compression_rows(), 5e-3
            ref = reference(mech, phase, c, T, Pa, "cp" if mode == "cp" else "cv", e, n, sp,
                            rows, tc)
            for definition, expected in ref.items():
                args = ["-T", str(T), "-P", str(Pa), "-m", mech, "-c", c, "-t", str(e),
                        "-r", "1e-12", "-a", "1e-20", "--ignition", definition]
                if mode == "cv":
                    args.append("-v")
                d = os.path.join(work, name, mode, definition.replace(":", "_"))
                if rows is not None:
                    os.makedirs(d, exist_ok=True)
                    with open(os.path.join(d, "volume.txt"), "w") as f:
                        f.write("".join(f"{a!r} {b!r}\n" for a, b in rows))
                    args += ["--volume-history", "volume.txt"]
                got = tausens(binary, args, d)["ignition"]["delay_s"]
                if got is None or math.isnan(expected):
                    print(f"{name:10s} {mode:15s} {definition:18s} {str(got):>14s} "
                          f"{expected:14.8e}   (none)")
                    continue
                rel = (got - expected) / expected
                worst = max(worst, abs(rel))
                after = f"   from the end of compression: {(got - expected) / (expected - tc):8.1e}" \
                    if tc else ""
                print(f"{name:10s} {mode:15s} {definition:18s} {got:14.8e} {expected:14.8e} "
                      f"{rel:10.1e}{after}")
    print(f"largest |relative difference|: {worst:.1e} (target 1e-4)")
    return worst


def cpu(summary):
    return summary["cpu_time_s"]


def cost(binary, work, repeats=3):
    print("\n== cost: side by side, pinned, best of %d" % repeats)
    base = ["-T", "1000", "-P", "20", "-m", "nDodecane_Reitz.yaml", "-c",
            "c12h26:1,o2:18.5,n2:69.56", "-t", "3e-3"]
    runs = {"threshold": [], "max-dTdt": ["--ignition", "max-dTdt"],
            "max:oh": ["--ignition", "max:oh"], "half-max:oh": ["--ignition", "half-max:oh"],
            "adjoint threshold": ["-s", "--method", "adjoint"],
            "adjoint max-dTdt": ["-s", "--ignition", "max-dTdt"],
            "adjoint max:oh": ["-s", "--ignition", "max:oh"]}
    best = {}
    for _ in range(repeats):
        for label, extra in runs.items():
            s = tausens(binary, base + extra, os.path.join(work, "cost", label.replace(" ", "_")))
            best[label] = min(best.get(label, math.inf), cpu(s))
    print(f"{'run':22s} {'cpu (s)':>9s} {'ratio':>7s}")
    for label in runs:
        ref = best["adjoint threshold"] if label.startswith("adjoint") else best["threshold"]
        print(f"{label:22s} {best[label]:9.3f} {best[label] / ref:7.3f}")
    print("targets: a definition's run within 1.10 of the threshold's; a peak's adjoint within "
          "1.3 of the threshold's adjoint")
    return best


def rcm(binary, work):
    import yaml
    print("\n== rcm: a methyl pentanoate trace (phi = 1, 15 bar) on n-heptane/air, phi = 1")
    path = sorted(glob.glob(os.path.join(CHEMKED, "*phi-1.0*")))[0]
    point = yaml.safe_load(open(path))["datapoints"][0]
    rows = point["volume-history"]["values"]
    T0 = float(point["temperature"][0].split()[0])
    P0 = float(point["pressure"][0].split()[0]) * 1e5 / ct.one_atm
    eoc = float(point["compression-time"][0].split()[0]) * 1e-3
    mech = os.path.join(os.path.dirname(ct.__file__), "..", "cantera_adaptive_testing",
                        "mechanisms", "n-heptane-c7h16-654-4846.yaml")
    d = os.path.join(work, "rcm")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "volume.txt"), "w") as f:
        f.write("# time (s) volume (cm3), from %s\n" % os.path.basename(path))
        f.write("".join(f"{a!r} {b!r}\n" for a, b in rows))
    args = ["-T", str(T0), "-P", str(P0), "-m", mech, "--phi", "1", "--fuel", "nc7h16:1",
            "--oxidizer", "o2:1,n2:3.76", "--volume-history", "volume.txt", "--eoc", str(eoc),
            "-t", "0.06", "-r", "1e-8", "--ignition", "max-dPdt"]
    s = tausens(binary, args, d)
    data = np.loadtxt(os.path.join(d, "output.dat"), comments="#", usecols=(0, 1))
    gas = ct.Solution(mech)
    gas.set_equivalence_ratio(1.0, "nc7h16:1", "o2:1,n2:3.76")
    gas.TP = T0, P0 * ct.one_atm
    s0, v0 = gas.s, gas.v
    spline = Steffen([a for a, _ in rows], [b for _, b in rows])
    worst, Tc = 0.0, None
    for t, T in data:
        if t > eoc:
            break
        gas.SV = s0, v0 * spline.value(t) / spline.V0
        # Before chemistry matters: while the mixture is cooler than 750 K.
        if gas.T < 750.0:
            worst = max(worst, abs(T - gas.T))
        Tc = (T, gas.T)
    print(f"compression's temperature against the isentrope below 750 K: largest difference "
          f"{worst:.3f} K (target 0.5 K)")
    print(f"at the end of compression: tausens {Tc[0]:.2f} K, isentrope {Tc[1]:.2f} K")
    print(f"delay (max-dPdt) from the end of compression: "
          f"{s['ignition']['delay_after_compression_s']:.6e} s (the paper's methyl pentanoate: "
          f"{point['ignition-delay'][0]})")
    return worst


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--tausens", default=os.path.join(CHECKOUT, "build", "tausens"))
    p.add_argument("--quick", action="store_true", help="h2o2 and gri30 only, no rcm")
    p.add_argument("--sections", default="delays,cost,rcm")
    a = p.parse_args()
    binary = os.path.abspath(a.tausens)
    sections = a.sections.split(",")
    with tempfile.TemporaryDirectory() as work:
        if "delays" in sections:
            delays(binary, work, a.quick)
        if "cost" in sections:
            cost(binary, work)
        if "rcm" in sections and not a.quick:
            rcm(binary, work)


if __name__ == "__main__":
    sys.exit(main())
