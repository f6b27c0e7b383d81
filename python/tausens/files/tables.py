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


def sensitivities(text, group="duplicate_group"):
    """sensitivities.csv (or sensitivities-merged.csv, whose `group` column is members) in rank
    order: rank, index (from 0), number (from 1), equation, duplicate, the group column (the
    group's first number from 1, or its members' numbers; None where empty), S, S_error (the
    estimate of S's error, S less its converged value; NaN where the run made none)."""
    table = pd.read_csv(io.StringIO(text), keep_default_na=False, dtype={group: str})
    table = table.rename(columns={"index_from_0": "index", "number_from_1": "number"})
    table[group] = pd.Series([v or None for v in table[group]], dtype=object)
    errors = table["S_error"] if "S_error" in table else [""] * len(table)
    table["S_error"] = pd.Series([float(v) if v != "" else float("nan") for v in errors],
                                 dtype=float)
    return table[["rank", "index", "number", "equation", "duplicate", group, "S", "S_error"]]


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
