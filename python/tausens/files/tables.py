"""The output files of a run, as the command line writes them, read into pandas tables: the
tables of the .dat files built on the strict readers of tausens-plot (files.run), each file
given by its path or as its contents (bytes)."""

import io
import os

import pandas as pd

from .run import density_columns, species_blocks, time_history


def _source(source, name):
    """(what names it in a complaint, a binary file, its size) of a file's contents (bytes) or
    a path to it."""
    if isinstance(source, (bytes, bytearray)):
        return name, io.BytesIO(source), len(source)
    path = os.fspath(source)
    return path, open(path, "rb"), os.path.getsize(path)


def history(source):
    """output.dat (a path, or its contents): one row per solver step; t (s), T (K), P (Pa), then
    mass fractions."""
    name, f, size = _source(source, "output.dat")
    with f:
        species, rows = time_history(name, f, size)
    return pd.DataFrame(rows, columns=["t", "T", "P"] + species)


def _csv(source):
    return io.BytesIO(source) if isinstance(source, (bytes, bytearray)) else os.fspath(source)


def sensitivities(source, group="duplicate_group"):
    """sensitivities.csv (or sensitivities-merged.csv, whose `group` column is members; a path,
    or its contents) in rank
    order: rank, index (from 0), number (from 1), equation, duplicate, the group column (the
    group's first number from 1, or its members' numbers; None where empty), S, S_error (the
    estimate of S's error, S less its converged value; NaN where the run made none)."""
    table = pd.read_csv(_csv(source), keep_default_na=False, dtype={group: str})
    table = table.rename(columns={"index_from_0": "index", "number_from_1": "number"})
    table[group] = pd.Series([v or None for v in table[group]], dtype=object)
    errors = table["S_error"] if "S_error" in table else [""] * len(table)
    table["S_error"] = pd.Series([float(v) if v != "" else float("nan") for v in errors],
                                 dtype=float)
    return table[["rank", "index", "number", "equation", "duplicate", group, "S", "S_error"]]


def thermo_sensitivities(source):
    """thermo-sensitivities.csv (a path, or its contents) in rank order: species index
    (0-based), name and d ln tau / d Hf (per kJ/mol)."""
    table = pd.read_csv(_csv(source), keep_default_na=False)
    return table.rename(columns={"species": "index"})


def density(source):
    """sensitivityDensity.dat (a path, or its contents): one row per grid interval (h, its index), t,
    T and a column per top reaction ("k: equation")."""
    name, f, _ = _source(source, "sensitivityDensity.dat")
    with f:
        reactions, indices, times, temperatures, terms = density_columns(name, f)
    table = pd.DataFrame({"h": indices, "t": times, "T": temperatures})
    for (k, equation), column in zip(reactions, terms):
        table[f"{k}: {equation}"] = column
    return table


def species_sensitivities(source):
    """speciesSensitivities.dat (a path, or its contents) as one long table: a row per reaction and
    grid point, with the reaction's index and equation, the time, then the sensitivities of T
    and of each mass fraction to that reaction's rate (d y / d ln k)."""
    name, f, _ = _source(source, "speciesSensitivities.dat")
    with f:
        blocks = species_blocks(name, f, every_column=True)
    frames = []
    for k, equation, titles, rows in blocks:
        frame = pd.DataFrame(rows, columns=["t", "T"] + titles[2:])
        frame.insert(0, "equation", equation)
        frame.insert(0, "reaction", k)
        frames.append(frame)
    if not frames:
        return pd.DataFrame(columns=["reaction", "equation", "t", "T"])
    return pd.concat(frames, ignore_index=True)
