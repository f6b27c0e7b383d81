"""The output files of a run, as the command line writes them, read into pandas tables."""

import csv
import io

import pandas as pd


def _rows(text):
    """Tab-separated lines, each a list of its fields without padding."""
    return [[field.strip() for field in line.split("\t") if field.strip()]
            for line in text.splitlines() if line.strip()]


def history(text):
    """output.dat: one row per solver step; t (s), T (K), P (Pa), then mass fractions."""
    lines = _rows(text)
    if len(lines) < 2:
        return pd.DataFrame(columns=["t", "T", "P"])
    species = lines[1][3:]
    values = [[float(v) for v in row] for row in lines[2:]]
    return pd.DataFrame(values, columns=["t", "T", "P"] + species)


def sensitivities(text):
    """sensitivities.csv in rank order, with 0- and 1-based reaction numbers."""
    table = pd.read_csv(io.StringIO(text), keep_default_na=False)
    table = table.rename(columns={"reaction": "index"})
    table.insert(2, "number", table["index"] + 1)
    return table[["rank", "index", "number", "equation", "S"]]


def thermo_sensitivities(text):
    """thermo-sensitivities.csv in rank order: species index (0-based), name and d ln tau / d Hf
    (per kJ/mol)."""
    table = pd.read_csv(io.StringIO(text), keep_default_na=False)
    return table.rename(columns={"species": "index"})


def density(text):
    """sensitivityDensity.dat: one row per grid interval, a column per top reaction."""
    reader = csv.reader(io.StringIO(text), delimiter="\t")
    lines = [row for row in reader if row]
    if not lines:
        return pd.DataFrame()
    titles = ["h", "t", "T"] + [title.strip() for title in lines[0][3:]]
    values = [[float(v) for v in row] for row in lines[1:]]
    table = pd.DataFrame(values, columns=titles)
    table["h"] = table["h"].astype(int)
    return table


def species_sensitivities(text):
    """speciesSensitivities.dat as one long table: a row per reaction and grid point, with the
    reaction's index and equation, the time, then the sensitivities of T and of each mass
    fraction to that reaction's rate (d y / d ln k)."""
    frames = []
    for block in text.split("\n\n"):
        lines = [line for line in block.splitlines() if line.strip()]
        if len(lines) < 3 or not lines[0].startswith("#"):
            continue
        head, equation = lines[0][1:].split(":", 1)
        titles = [t.strip() for t in lines[2].split("\t") if t.strip()]
        values = [[float(v) for v in line.split("\t") if v.strip()] for line in lines[3:]]
        frame = pd.DataFrame(values, columns=["t", "T"] + titles[2:])
        frame.insert(0, "equation", equation.strip())
        frame.insert(0, "reaction", int(head))
        frames.append(frame)
    if not frames:
        return pd.DataFrame(columns=["reaction", "equation", "t", "T"])
    return pd.concat(frames, ignore_index=True)
