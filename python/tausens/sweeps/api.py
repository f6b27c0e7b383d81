"""tausens.sweep: the cases of a sweep file (or of its keys given as arguments), each a
tausens.ignition, on a pool of processes; the same file, checks, inputs and case runner as
tausens-sweep."""
import collections
import concurrent.futures
import os
import tempfile

import pandas as pd

from .._errors import DirectoryBusyError, Error, InputError, OutputError, SolverError
from . import file as _files
from .case import Run, walk
from .cores import available_cores
from .limits import binary_limits
from .workflow import check_mixture, find_tausens

SweepResult = collections.namedtuple("SweepResult", ["cases", "sensitivities"])
SweepResult.__doc__ = """cases: one row per case (name, T0_K, P_atm, phi, ignition_delay,
bvp_ignition_delay, Tign_K, Teq_K, status, error); sensitivities: one row per case and reaction
(name, T0_K, P_atm, phi, then the columns of IgnitionResult.sensitivities)."""

# How the command line would have ended, for the errors tausens.ignition raises instead.
_STATUSES = ((InputError, 255), (OutputError, 74), (DirectoryBusyError, 75))
RAISE_BOUND = " (max_cases=N raises the bound)"


def _limits_of(mechanism):
    """The binary's ranges, as tausens-sweep checks them; where the package has no binary (a
    build without one), the ranges are left to the runs, which refuse a case as the command
    line does."""
    try:
        tausens = find_tausens(None)
    except _files.SweepError:
        return None
    return binary_limits(tausens, mechanism)


def _read(path, keys, max_cases):
    if path is None:
        import yaml
        with tempfile.NamedTemporaryFile("w", suffix=".yaml", delete=False) as f:
            yaml.safe_dump({k: v for k, v in keys.items() if v is not None}, f)
        try:
            return _read_checked(f.name, "the sweep's arguments", max_cases)
        finally:
            os.unlink(f.name)
    return _read_checked(os.fspath(path), None, max_cases)


def _read_checked(path, shown, max_cases):
    try:
        sweep, checker = _files.read_sweep(path, _limits_of, max_cases, RAISE_BOUND)
        mechanism = _files.mechanism_argument(path, sweep["mechanism"])
        cases = _files.cases(sweep, mechanism)
        check_mixture(checker, sweep, cases[0], lambda inputs: _in_process(inputs, None))
    except _files.SweepError as e:
        raise InputError(str(e).replace(path, shown) if shown else str(e)) from None
    return cases


def _in_process(inputs, where):
    """One run of a case by tausens.ignition, as the case runner takes it (case.Run)."""
    from .._ignition import ignition
    try:
        r = ignition(**inputs)
    except SolverError as e:
        found = e.result
        if found is None or found.summary is None:
            return Run(1, str(e), None)
        return Run(0, str(e), found.summary, _ranked(found), failed=True)
    except Error as e:
        status = next((s for kind, s in _STATUSES if isinstance(e, kind)), 1)
        return Run(status, str(e), None)
    return Run(0, "\n".join(r.notes), r.summary, _ranked(r))


def _ranked(result):
    return None if result.sensitivities is None else result.sensitivities.to_dict(orient="records")


def _run_case(case):
    return walk(case, _in_process)


def sweep(path=None, *, mechanism=None, T0=None, P=None, composition=None, fuel=None,
          oxidizer=None, phi=None, time=None, constant_volume=None, sensitivities=None,
          species_sensitivities=None, thermo=None, method=None, grid_every=None,
          tolerances=None, force=None, processes=None, executor=None,
          max_cases=_files.MAX_CASES):
    """Runs every case of a sweep, as tausens-sweep does, in this process's pool.

    path         a sweep file (doc/sweeps.md); or instead its keys as arguments: mechanism,
                 T0 (K) and P (atm) as a number, a list or {from, to, steps}, composition or
                 fuel, oxidizer and phi, time (s, or {factor, max}), constant_volume,
                 sensitivities, species_sensitivities, thermo, method, grid_every,
                 tolerances ({atol, rtol, ftol}) and force
    processes    workers (default: the cores this process may run on, its affinity mask)
    executor     a concurrent.futures executor to use instead of a new process pool (a
                 ThreadPoolExecutor also runs cases side by side: a run releases the GIL)
    max_cases    the most cases the sweep may have (tausens-sweep's --max-cases)

    The sweep is checked as tausens-sweep checks it (its keys, the ranges tausens accepts,
    the mixture on the first case, the number of cases) before any case runs. Returns
    SweepResult(cases, sensitivities), two DataFrames. Each case has the status word of
    tausens-sweep's sweep.csv (ok, no-ignition, bvp-failed, ...) and, where it is not ok, its
    message in cases["error"]; a bad sweep raises InputError with tausens-sweep's message.
    """
    keys = dict(mechanism=mechanism, T0=T0, P=P, composition=composition, fuel=fuel,
                oxidizer=oxidizer, phi=phi, time=time, constant_volume=constant_volume,
                sensitivities=sensitivities, species_sensitivities=species_sensitivities,
                thermo=thermo, method=method, grid_every=grid_every, tolerances=tolerances,
                force=force)
    if path is not None and any(v is not None for v in keys.values()):
        raise InputError("give a sweep file or its keys as arguments, not both")
    if isinstance(max_cases, bool) or not isinstance(max_cases, int) or max_cases < 1:
        raise InputError(f"max_cases must be a whole number of at least 1, not {max_cases!r}")
    cases = _read(path, keys, max_cases)
    pool = executor or concurrent.futures.ProcessPoolExecutor(processes or available_cores())
    try:
        outcomes = list(pool.map(_run_case, cases))
    finally:
        if executor is None:
            pool.shutdown()
    rows, ranked_rows = [], []
    for case, (result, ranked) in zip(cases, outcomes):
        where = {"name": case["name"], "T0_K": case["T0_K"], "P_atm": case["P_atm"],
                 "phi": case["phi"]}
        summary = result["summary"] or {}
        ok = result["status"] == "ok"
        rows.append({**where, "ignition_delay": summary.get("ignition_delay_s"),
                     "bvp_ignition_delay": (summary.get("bvp") or {}).get("ignition_delay_s"),
                     "Tign_K": summary.get("Tign_K"), "Teq_K": summary.get("Teq_K"),
                     "status": result["status"], "error": None if ok else result["message"]})
        for r in ranked or []:
            ranked_rows.append({**where, **r})
    columns = ["name", "T0_K", "P_atm", "phi", "rank", "index", "number", "equation", "duplicate",
               "duplicate_group", "S", "S_error"]
    return SweepResult(pd.DataFrame(rows), pd.DataFrame(ranked_rows, columns=columns))
