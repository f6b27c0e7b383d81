"""Runs of the real tausens binary in temporary directories, shared by the tests.

TAUSENS_BINARY names the binary (ctest sets it); by default build/tausens of
the checkout.
"""
import os
import shutil
import subprocess
import sys

import pytest

CHECKOUT = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
PLOT = os.path.join(CHECKOUT, "tools", "tausens-plot")
H2AIR = ["-m", "h2o2.yaml", "-c", "H2:2,O2:1,N2:3.76"]

# The package's commands and readers from the checkout, unless the build's copy (with its
# extension) is on PYTHONPATH, as for the tests of the Python interface.
if not any(os.path.isfile(os.path.join(p, "tausens", "__init__.py"))
           for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p):
    sys.path.insert(0, os.path.join(CHECKOUT, "python"))


def tausens_binary():
    return os.path.abspath(os.environ.get("TAUSENS_BINARY",
                                          os.path.join(CHECKOUT, "build", "tausens")))


def run_tausens(directory, *args):
    result = subprocess.run([tausens_binary(), *args], cwd=directory, capture_output=True,
                            text=True, stdin=subprocess.DEVNULL)
    assert result.returncode == 0, result.stderr
    return result


def run_plot(*args, plot=PLOT):
    # The timeout ends a plot that hangs (on a FIFO, say) as a failure.
    return subprocess.run([plot, *args], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=120)


@pytest.fixture(scope="session")
def species_run(tmp_path_factory):
    """A -s -S --thermo run on h2o2.yaml: its directory and standard output."""
    directory = tmp_path_factory.mktemp("species_run")
    result = run_tausens(directory, "-T", "1000", "-P", "1", "-t", "1e-2", "-s", "-S", "--thermo",
                         *H2AIR)
    return directory, result.stdout


@pytest.fixture
def run_copy(species_run, tmp_path):
    """A copy of the -s -S run's directory that a test may change."""
    directory = tmp_path / "run"
    shutil.copytree(species_run[0], directory)
    return directory
