"""What the tausens-sweep tests share: the command, the 3 x 2 sweep, the files it writes."""
import csv
import json
import os
import subprocess
import textwrap

from conftest import CHECKOUT, tausens_binary

SWEEP = os.path.join(CHECKOUT, "tools", "tausens-sweep")
SLURM_PROFILE = os.path.join(CHECKOUT, "tools", "slurm")

# Three temperatures at two pressures (h2o2.yaml, -s); the mixture is added either way.
GRID = """\
mechanism: h2o2.yaml
T0: {from: 1000, to: 1200, steps: 3}
P: [1, 10]
time: 1e-2
sensitivities: true
"""
COMPOSITION = "composition: H2:2,O2:1,N2:3.76\n"
# Two cases at 1 atm, no -s.
TWO_CASES = "mechanism: h2o2.yaml\n" + COMPOSITION + "T0: [1000, 1100]\nP: 1\ntime: 1e-2\n"
PHI = "fuel: H2:1\noxidizer: O2:1,N2:3.76\nphi: [1]\n"


def run_sweep(path, *args, binary=None, cwd=None):
    env = dict(os.environ, TAUSENS_BINARY=binary or tausens_binary())
    return subprocess.run([SWEEP, str(path), "--cores", "2", *args], capture_output=True,
                          text=True, stdin=subprocess.DEVNULL, env=env, cwd=cwd)


def write_sweep(directory, text, name="sweep.yaml"):
    path = directory / name
    path.write_text(textwrap.dedent(text))
    return path


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def read_cases(out):
    return json.loads((out / "sweep.json").read_text())["cases"]
