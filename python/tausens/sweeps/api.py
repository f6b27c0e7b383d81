"""tausens.sweep: the cases of a sweep file (or of its keys given as arguments), each a
tausens.ignition, on a pool of processes; the same file and rules as tausens-sweep."""
import collections
import concurrent.futures
import os
import tempfile

import pandas as pd

from .._errors import Error, InputError
from . import file as _files

SweepResult = collections.namedtuple("SweepResult", ["cases", "sensitivities"])
SweepResult.__doc__ = """cases: one row per case (name, T0_K, P_atm, phi, ignition_delay,
bvp_ignition_delay, Tign_K, Teq_K, error); sensitivities: one row per case and reaction
(name, T0_K, P_atm, phi, then the columns of IgnitionResult.sensitivities)."""


def _read(path, keys):
    files = _files
    if path is None:
        import yaml
        with tempfile.NamedTemporaryFile("w", suffix=".yaml", delete=False) as f:
            yaml.safe_dump({k: v for k, v in keys.items() if v is not None}, f)
        try:
            return _read_checked(files, f.name, "the sweep's arguments")
        finally:
            os.unlink(f.name)
    return _read_checked(files, os.fspath(path), None)


def _read_checked(files, path, shown):
    try:
        sweep, _ = files.read_sweep(path)
    except files.SweepError as e:
        raise InputError(str(e).replace(path, shown) if shown else str(e)) from None
    return sweep, files


def _run_case(kwargs, factor, max_time):
    """One case: its conditions, its result's numbers and ranking, or its error's message."""
    from .._ignition import ignition
    try:
        if factor is not None:
            estimate = ignition(**{**kwargs, "sensitivities": False, "time": max_time,
                                   "species_sensitivities": False, "thermo": False})
            if estimate.ignition_delay is None:
                return None, "estimate run: no ignition before the end time"
            kwargs = {**kwargs, "time": factor * estimate.ignition_delay}
        r = ignition(**kwargs)
        ranked = None if r.sensitivities is None else \
            r.sensitivities.to_dict(orient="records")
        return (r.summary, ranked), None
    except Error as e:
        return None, str(e)


def sweep(path=None, *, mechanism=None, T0=None, P=None, composition=None, fuel=None,
          oxidizer=None, phi=None, time=None, constant_volume=None, sensitivities=None,
          species_sensitivities=None, thermo=None, method=None, grid_every=None,
          tolerances=None, processes=None, executor=None):
    """Runs every case of a sweep, as tausens-sweep does, in this process's pool.

    path         a sweep file (doc/sweeps.md); or instead its keys as arguments: mechanism,
                 T0 (K) and P (atm) as a number, a list or {from, to, steps}, composition or
                 fuel, oxidizer and phi, time (s, or {factor, max}), constant_volume,
                 sensitivities, species_sensitivities, thermo, method, grid_every and
                 tolerances ({atol, rtol, ftol})
    processes    workers (default: os.cpu_count())
    executor     a concurrent.futures executor to use instead of a new process pool (a
                 ThreadPoolExecutor also runs cases side by side: a run releases the GIL)

    Returns SweepResult(cases, sensitivities), two DataFrames. A case that fails has its
    message in cases["error"]; a bad sweep raises InputError with tausens-sweep's message.
    """
    keys = dict(mechanism=mechanism, T0=T0, P=P, composition=composition, fuel=fuel,
                oxidizer=oxidizer, phi=phi, time=time, constant_volume=constant_volume,
                sensitivities=sensitivities, species_sensitivities=species_sensitivities,
                thermo=thermo, method=method, grid_every=grid_every, tolerances=tolerances)
    if path is not None and any(v is not None for v in keys.values()):
        raise InputError("Error: give a sweep file or its keys as arguments, not both")
    parsed, files = _read(path, keys)
    time_key = parsed.get("time")
    common = dict(mechanism=parsed["mechanism"], constant_volume=parsed["constant_volume"],
                  sensitivities=parsed["sensitivities"],
                  species_sensitivities=parsed.get("species_sensitivities", False),
                  thermo=parsed.get("thermo", False), method=parsed.get("method", "bvp"),
                  grid_every=parsed.get("grid"), force=parsed.get("force", False),
                  **parsed.get("tolerances", {}))
    if isinstance(time_key, float):
        common["time"] = time_key
    factor = time_key["factor"] if isinstance(time_key, dict) else None
    max_time = time_key["max"] if isinstance(time_key, dict) else None
    cases = files.cases(parsed, parsed["mechanism"])
    jobs = []
    for case in cases:
        kwargs = dict(common, T=case["T0_K"], P_atm=case["P_atm"])
        if case["phi"] is None:
            kwargs["X"] = parsed["composition"]
        else:
            kwargs.update(phi=case["phi"], fuel=parsed["fuel"], oxidizer=parsed["oxidizer"])
        jobs.append(kwargs)
    pool = executor or concurrent.futures.ProcessPoolExecutor(processes or os.cpu_count())
    try:
        outcomes = list(pool.map(_run_case, jobs, [factor] * len(jobs), [max_time] * len(jobs)))
    finally:
        if executor is None:
            pool.shutdown()
    rows, ranked_rows = [], []
    for case, (found, error) in zip(cases, outcomes):
        where = {"name": case["name"], "T0_K": case["T0_K"], "P_atm": case["P_atm"],
                 "phi": case["phi"]}
        summary, ranked = found if found else ({}, None)
        rows.append({**where, "ignition_delay": summary.get("ignition_delay_s"),
                     "bvp_ignition_delay": (summary.get("bvp") or {}).get("ignition_delay_s"),
                     "Tign_K": summary.get("Tign_K"), "Teq_K": summary.get("Teq_K"),
                     "error": error})
        for r in ranked or []:
            ranked_rows.append({**where, **r})
    columns = ["name", "T0_K", "P_atm", "phi", "rank", "index", "number", "equation", "duplicate",
               "duplicate_group", "S", "S_error"]
    return SweepResult(pd.DataFrame(rows), pd.DataFrame(ranked_rows, columns=columns))
