"""The example notebook of doc/examples, executed end to end as a reader would run it."""
import os
import re

import pytest

from conftest import CHECKOUT

nbformat = pytest.importorskip("nbformat")
nbclient = pytest.importorskip("nbclient")
pytest.importorskip("tausens")

NOTEBOOK = os.path.join(CHECKOUT, "doc", "examples", "ignition.ipynb")


def test_the_example_notebook_runs_and_its_check_agrees(tmp_path):
    nb = nbformat.read(NOTEBOOK, as_version=4)
    nbclient.NotebookClient(nb, timeout=600, kernel_name="python3",
                            resources={"metadata": {"path": str(tmp_path)}}).execute()
    outputs = [o for cell in nb.cells if cell.cell_type == "code" for o in cell.outputs]
    assert not [o for o in outputs if o.output_type == "error"]
    figures = [o for o in outputs if "image/png" in o.get("data", {})]
    assert len(figures) == 2  # the sensitivity bars and the sweep's delays
    text = "".join(o.get("text", "") for o in outputs)
    check = re.search(r"S = (\S+) \(tausens\), (\S+) \(brute force\)", text)
    assert check, text
    ours, brute = float(check.group(1)), float(check.group(2))
    assert ours < 0 and abs(ours - brute) < 0.05 * abs(brute)
    assert os.listdir(tmp_path) == []  # nothing written to disk
