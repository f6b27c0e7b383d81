#!/usr/bin/env python3
"""Runs two tausens binaries on the same cases and compares what they print and write.

    bench/compare_binaries.py OLD NEW [--delay-rtol R] [--sens-tol S] [--adjoint]

Standard output is compared line by line (the processor-time line aside), the
output files byte for byte (summary.json without its timings and run id). Where they differ, the delays must agree within
--delay-rtol (relative), every reaction sensitivity (printed and in
ignitionSensitivities.dat) within --sens-tol times the run's largest |S_k|, and
every value of speciesSensitivities.dat within --sens-tol times the report's
largest |value| (the worst against each block's own largest is shown too), at
the same times. Prints one line per case and exits 1 when a case
is outside the tolerances. With --adjoint every case runs with --method adjoint (and without -S).
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

H2 = "H2:2,O2:1,N2:3.76"
CASES = [
    ("h2o2 cp", ["-T", "1000", "-P", "1", "-m", "h2o2.yaml", "-c", H2, "-t", "1e-2", "-s", "-S"]),
    ("h2o2 cv", ["-T", "1200", "-P", "1", "-m", "h2o2.yaml", "-c", H2, "-t", "1e-2", "-s", "-S",
                 "-v"]),
    ("h2o2 dpdt", ["-T", "1000", "-P", "1", "-m", "h2o2.yaml", "-c", H2, "-t", "1e-2", "-s", "-S",
                   "-d"]),
    ("gri30 cp", ["-T", "1200", "-P", "1", "-m", "gri30.yaml", "-c", "H2:1.0,N2:3.76,O2:1.0",
                  "-t", "1e-3", "-s", "-S"]),
    ("gri30 cv", ["-T", "1400", "-P", "10", "-m", "gri30.yaml", "-c", "CH4:1,O2:2,N2:7.52",
                  "-t", "1e-2", "-s", "-v"]),
    ("gri30 dpdt", ["-T", "1400", "-P", "1", "-m", "gri30.yaml", "-c", "CH4:1,O2:2,N2:7.52",
                    "-t", "1e-2", "-s", "-d"]),
    ("h2o2 thermo", ["-T", "1000", "-P", "1", "-m", "h2o2.yaml", "-c", H2, "-t", "1e-2", "-s",
                     "--thermo", "-g", "3"]),
    ("nDodecane", ["-T", "1000", "-P", "10", "-m", "nDodecane_Reitz.yaml",
                   "-c", "c12h26:1,o2:18.5,n2:69.56", "-t", "1e-2", "-s"]),
    # Ignition only from 100 species: the automatic choice's GMRES.
    ("nDodecane ignition", ["-T", "1000", "-P", "10", "-m", "nDodecane_Reitz.yaml",
                            "-c", "c12h26:1,o2:18.5,n2:69.56", "-t", "1e-2"]),
]
DPDT = "# t P dPdt\n0 1 0\n5e-3 1.5 100\n1e-2 2 100\n"
FILES = ["output.dat", "ignitionSensitivities.dat", "speciesSensitivities.dat",
         "sensitivities.csv", "sensitivityDensity.dat", "thermoSensitivities.dat",
         "thermo-sensitivities.csv", "summary.json"]
PER_RUN = ("wall_time_s", "cpu_time_s", "run_id")  # the timings and the run's id
NUM = re.compile(r"[-+]?(?:\d+\.\d*|\.\d+|\d+)(?:[eE][-+]?\d+)?|[-+]?(?:nan|inf)")


def run(binary, args, where):
    os.makedirs(where, exist_ok=True)
    with open(os.path.join(where, "dPdt.dat"), "w") as f:
        f.write(DPDT)
    p = subprocess.run([binary] + args, cwd=where, capture_output=True, text=True)
    return p


def contents(path):
    """A file's bytes (summary.json without its timings and run id), or None when it is absent."""
    if not os.path.exists(path):
        return None
    if os.path.basename(path) == "summary.json":
        summary = json.load(open(path))
        for key in PER_RUN:
            summary.pop(key, None)
        return json.dumps(summary, sort_keys=True).encode()
    return open(path, "rb").read()


def delays(text):
    out = {}
    for label in ("\nIgnition Delay:", "KinSOL Ignition Delay:"):
        m = re.search(re.escape(label) + r"\s*(\S+?)s\n", text)
        out[label.strip()] = float(m.group(1)) if m else None
    return out


def sensitivities(text):
    return {int(k): float(v) for k, v in re.findall(r"\nReaction +(\d+): +(\S+)", text)}


def species_blocks(path):
    """Blocks of speciesSensitivities.dat as lists of rows of floats."""
    if not os.path.exists(path):
        return []
    blocks = []
    for line in open(path):
        if line.startswith("#") and ":" in line.split("\t")[0]:
            blocks.append([])
        elif line.strip() and not line.strip().startswith("#") and blocks:
            blocks[-1].append([float(v) for v in line.split("\t") if v.strip()])
    return blocks


def ignition_file(path):
    if not os.path.exists(path):
        return {}
    return {int(l.split("\t")[0]): float(l.rsplit("\t", 1)[1]) for l in open(path) if l.strip()}


def species_differences(pa, pb):
    """Worst difference of a species-report value against the report's largest |value|, the
    worst against the largest |value| of its own block, and a problem text or None."""
    a, b = species_blocks(pa), species_blocks(pb)
    if len(a) != len(b):
        return 0.0, 0.0, f"{len(a)} vs {len(b)} species blocks"
    for ba, bb in zip(a, b):
        if len(ba) != len(bb) or any(len(r) != len(q) for r, q in zip(ba, bb)):
            return 0.0, 0.0, "species blocks of different shapes"
    # Column 0 is the time; the values start at column 1.
    values = [abs(v) for block in a for row in block for v in row[1:]]
    if not values:
        return 0.0, 0.0, None
    largest = max(values) or 1.0
    worst_run = worst_block = 0.0
    for ba, bb in zip(a, b):
        if not ba:
            continue
        diff = max(abs(x - y) for r, q in zip(ba, bb) for x, y in zip(r[1:], q[1:]))
        big = max(abs(v) for row in ba for v in row[1:])
        worst_run = max(worst_run, diff / largest)
        if big > 0:
            worst_block = max(worst_block, diff / big)
        if any(r[0] != q[0] for r, q in zip(ba, bb)):
            return 0.0, 0.0, "species blocks at different times"
    return worst_run, worst_block, None


def compare(name, args, old, new, tmp, delay_rtol, sens_tol):
    a = run(old, args, os.path.join(tmp, name.replace(" ", "_"), "old"))
    b = run(new, args, os.path.join(tmp, name.replace(" ", "_"), "new"))
    problems = []
    if a.returncode != b.returncode:
        problems.append(f"status {a.returncode} vs {b.returncode}")
    strip = lambda s: [l for l in s.splitlines() if not l.startswith("Elapsed cpu time")]
    same_out = strip(a.stdout) == strip(b.stdout)
    da, db = delays(a.stdout), delays(b.stdout)
    worst_delay = 0.0
    for k in da:
        if (da[k] is None) != (db[k] is None):
            problems.append(f"{k} present in one run only")
        elif da[k] is not None:
            worst_delay = max(worst_delay, abs(db[k] / da[k] - 1))
    sa, sb = sensitivities(a.stdout), sensitivities(b.stdout)
    worst_sens = 0.0
    if sa.keys() != sb.keys():
        problems.append("different reaction lines")
    elif sa:
        big = max(abs(v) for v in sa.values())
        worst_sens = max(abs(sa[k] - sb[k]) for k in sa) / big
    fa = ignition_file(os.path.join(tmp, name.replace(" ", "_"), "old", "ignitionSensitivities.dat"))
    fb = ignition_file(os.path.join(tmp, name.replace(" ", "_"), "new", "ignitionSensitivities.dat"))
    if fa.keys() != fb.keys():
        problems.append("different lines in ignitionSensitivities.dat")
    elif fa:
        big = max(abs(v) for v in fa.values())
        worst_sens = max(worst_sens, max(abs(fa[k] - fb[k]) for k in fa) / big)
    worst_species, worst_block, why = species_differences(
        os.path.join(tmp, name.replace(" ", "_"), "old", "speciesSensitivities.dat"),
        os.path.join(tmp, name.replace(" ", "_"), "new", "speciesSensitivities.dat"))
    if why:
        problems.append(why)
    elif worst_species > sens_tol:
        problems.append(f"species sensitivities differ by {worst_species:.2e} of the largest")
    if worst_delay > delay_rtol:
        problems.append(f"delay differs by {worst_delay:.2e} relative")
    if worst_sens > sens_tol:
        problems.append(f"S_k differs by {worst_sens:.2e} of the largest")
    files = []
    for f in FILES:
        pa = os.path.join(tmp, name.replace(" ", "_"), "old", f)
        pb = os.path.join(tmp, name.replace(" ", "_"), "new", f)
        files.append("=" if contents(pa) == contents(pb) else "~")
    verdict = "identical" if same_out and all(c == "=" for c in files) else "differs"
    print(f"{name:12s} stdout {'=' if same_out else '~'} files {''.join(files)}  "
          f"S_k {len(sa):3d}  max delay rel diff {worst_delay:.1e}  max S_k diff/max {worst_sens:.1e}  "
          f"species diff/max {worst_species:.1e} (/block max {worst_block:.1e})  {verdict}"
          + ("  PROBLEM: " + "; ".join(problems) if problems else ""))
    return not problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--delay-rtol", type=float, default=1e-8)
    ap.add_argument("--sens-tol", type=float, default=1e-6)
    ap.add_argument("--only", help="run only cases whose name contains this text")
    ap.add_argument("--adjoint", action="store_true", help="every case with --method adjoint")
    opts = ap.parse_args()
    ok = True
    with tempfile.TemporaryDirectory(prefix="tausens-compare-") as tmp:
        for name, args in CASES:
            if opts.only and opts.only not in name:
                continue
            if opts.adjoint:  # the species report is the boundary value method's alone
                args = [a for a in args if a != "-S"] + ["--method", "adjoint"]
            ok &= compare(name, args, os.path.abspath(opts.old), os.path.abspath(opts.new), tmp,
                          opts.delay_rtol, opts.sens_tol)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
