"""The pandas readers of doc/file-formats.md, run as written on a run's files."""
import json
import os
import re

import pytest

from conftest import CHECKOUT

DOC = os.path.join(CHECKOUT, "doc", "file-formats.md")


def documented_readers():
    """The python blocks of the document, by the file each one opens."""
    text = open(DOC, encoding="utf-8").read()
    blocks = re.findall(r"```python\n(.*?)```", text, re.S)
    return {re.search(r'"([\w-]+\.(?:dat|csv))"', b).group(1): b for b in blocks}


def run_reader(directory, name):
    pytest.importorskip("pandas")
    readers = documented_readers()
    assert name in readers, sorted(readers)
    namespace = {}
    cwd = os.getcwd()
    os.chdir(directory)
    try:
        exec(readers[name], namespace)
    finally:
        os.chdir(cwd)
    return namespace


def fields(line):
    return [f.strip() for f in line.split("\t")[:-1]]


def test_output_dat_reader_gives_every_row_under_its_name(species_run):
    directory, _ = species_run
    out = run_reader(directory, "output.dat")["out"]
    lines = (directory / "output.dat").read_text().splitlines()
    names = fields(lines[1])
    assert names[:3] == ["#time(s)", "Temp(K)", "Pressure(Pa)"]
    assert list(out.columns) == ["t", "T", "P"] + names[3:]
    assert len(out) == len(lines) - 2
    for row in (2, len(lines) - 1):
        assert list(out.iloc[row - 2]) == [float(v) for v in fields(lines[row])]
    assert out["P"].iloc[0] == 101325.0


def test_species_sensitivities_reader_gives_every_block_of_every_reaction(species_run):
    directory, _ = species_run
    S = run_reader(directory, "speciesSensitivities.dat")["S"]
    summary = json.loads((directory / "summary.json").read_text())
    assert sorted(set(S["reaction"])) == list(range(summary["n_reactions"]))
    text = (directory / "speciesSensitivities.dat").read_text()
    for k in (0, 10, summary["n_reactions"] - 1):
        block = text[text.index(f"#{k}:"):].split("\n\n\n")[0].splitlines()
        rows = S[S["reaction"] == k]
        assert list(rows.columns) == ["reaction", "equation", "t", "T"] + fields(block[2])[2:]
        assert set(rows["equation"]) == {block[0].split(":", 1)[1].strip()}
        assert len(rows) == len(block) - 3
        assert list(rows.iloc[-1])[2:] == [float(v) for v in fields(block[-1])]
