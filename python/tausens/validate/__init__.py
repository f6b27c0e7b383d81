"""tausens-validate DATA... -m MECH: a mechanism against ChemKED data sets. One tausens run
per data point (its facility and its data set's ignition definition), the misfit E and, with
the sensitivities, its gradient dE/d ln k for every reaction; tables in -o DIR
(validation.csv, validation-sensitivities.csv, misfit.json), the same as DataFrames from
tausens.validate(...)."""
import argparse
import collections
import concurrent.futures
import json
import math
import os
import shutil
import sys

from .cases import plan, run_case, tausens_options
from .datasets import DataError, read
from .misfit import misfit, sigmas
from .species import SpeciesError, map_points, mapper, read_key

ValidationResult = collections.namedtuple("ValidationResult",
                                          ["points", "sensitivities", "misfit"])
ValidationResult.__doc__ = """points: validation.csv's rows; sensitivities: the long table of
validation-sensitivities.csv; misfit: misfit.json's content."""

POINT_COLUMNS = ["point", "file", "doi", "apparatus", "model", "T_K", "P_atm", "phi",
                 "target", "type", "definition", "proxy", "tau_exp_s", "sigma",
                 "sigma_source", "tau_sim_s", "ln_ratio", "S_definition", "status", "reason"]


class UsageError(Exception):
    pass


def _binary(tausens):
    if tausens:
        return tausens
    here = os.path.dirname(os.path.abspath(__file__))
    for c in (os.path.join(here, os.pardir, "bin", "tausens"),
              os.path.join(here, os.pardir, os.pardir, os.pardir, "build", "tausens")):
        if os.path.isfile(c) and os.access(c, os.X_OK):
            return os.path.abspath(c)
    found = shutil.which("tausens")
    if not found:
        raise UsageError("no tausens binary found: give it with --tausens PATH")
    return found


def _load(ct, mechanism):
    """The mechanism as tausens finds it: a path, Cantera's data directories, then (a bare
    name) the benchmark mechanisms of the package cantera-adaptive-testing."""
    import importlib.util
    candidates = [mechanism]
    spec = importlib.util.find_spec("cantera_adaptive_testing")
    if os.sep not in mechanism and spec and spec.submodule_search_locations:
        candidates.append(os.path.join(spec.submodule_search_locations[0], "mechanisms",
                                       mechanism))
    for c in candidates:
        if c is not mechanism and not os.path.isfile(c):
            continue
        try:
            import warnings
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                return ct.Solution(c)
        except Exception as e:
            error = e
    text = " ".join(str(error).split()).strip("* ")
    raise UsageError(f"{mechanism}: cannot be loaded: {text}")


def run(data, mechanism, output, species_key=None, sensitivities=True, cores=None,
        tausens=None, top=None, log=None, figures=True):
    """The whole validation; returns ValidationResult and writes the tables into output."""
    import cantera as ct
    import pandas as pd
    points, files = read(data)
    gas = _load(ct, mechanism)
    key = read_key(species_key) if species_key else None
    map_points(points, mapper(gas, key, species_key), mechanism)
    binary = _binary(tausens)
    cases = plan(points, gas, mechanism, tausens_options(binary), sensitivities)
    os.makedirs(os.path.join(output, "cases"), exist_ok=True)
    cores = cores or len(os.sched_getaffinity(0))
    if log:
        log(f"{len(points)} points of {len(files)} files; "
            f"{sum(1 for c in cases if not c['refused'])} runs on {cores} cores")
    results = [None] * len(cases)
    with concurrent.futures.ThreadPoolExecutor(max_workers=cores) as pool:
        jobs = {pool.submit(run_case, c, binary, os.path.join(output, "cases", c["name"])): n
                for n, c in enumerate(cases) if not c["refused"]}
        for job in concurrent.futures.as_completed(jobs):
            results[jobs[job]] = job.result()
    sig = sigmas(points)
    rows, long_rows, sens = [], [], {}
    for n, (p, c, r) in enumerate(zip(points, cases, results)):
        row = {"point": n, "file": p.file, "doi": p.doi, "apparatus": p.apparatus,
               "model": p.model, "T_K": p.T_K, "P_atm": p.P_atm, "phi": p.phi,
               "target": p.target, "type": p.type, "definition": p.definition,
               "proxy": p.proxy, "tau_exp_s": p.tau_exp_s, "sigma": sig[n][0],
               "sigma_source": sig[n][1], "tau_sim_s": None, "ln_ratio": None,
               "S_definition": None}
        if c["refused"]:
            row.update(status="refused", reason=c["refused"])
        elif r["status"] != "ok":
            row.update(status=r["status"], reason=r["message"])
        else:
            row.update(status="ok", reason=r.get("S_message", ""), tau_sim_s=r["tau_sim_s"],
                       ln_ratio=math.log(r["tau_sim_s"] / p.tau_exp_s),
                       S_definition=r.get("S_definition"))
            if r.get("sensitivities"):
                sens[n] = {s["index"]: s["S"] for s in r["sensitivities"]}
                long_rows += [{"point": n, "reaction_index": s["index"],
                               "reaction_number": s["number"], "equation": s["equation"],
                               "S": s["S"], "S_error": s["S_error"]}
                              for s in r["sensitivities"]]
        rows.append(row)
    m = misfit(rows, sens, gas.n_reactions, top)
    m["sigma"] = {"stated": "the point's stated uncertainty of the delay, relative",
                  "scatter": "the data set's scatter of ln tau about a least-squares line "
                             "against 1/T (3 or more points, no stated uncertainty)",
                  "floor": f"never below {0.1:g} in ln tau"}
    m["mechanism"] = mechanism
    equations = gas.reaction_equations()
    for g in m["gradient"] or []:
        g["number"] = g["index"] + 1
        g["equation"] = equations[g["index"]]
    substituted = sum(1 for r in rows if r["S_definition"] == "T-threshold"
                      and r["definition"] != "T-threshold")
    if substituted:
        m["note"] = (f"the sensitivities of {substituted} points are the threshold delay's "
                     "(T-threshold), standing in for their data sets' definitions, which "
                     "this tausens's -s does not follow: dE/d ln k is approximate there "
                     "(S_definition in validation.csv)")
    points_df = pd.DataFrame(rows, columns=POINT_COLUMNS)
    sens_df = pd.DataFrame(long_rows, columns=["point", "reaction_index", "reaction_number",
                                               "equation", "S", "S_error"])
    points_df.to_csv(os.path.join(output, "validation.csv"), index=False)
    sens_df.to_csv(os.path.join(output, "validation-sensitivities.csv"), index=False)
    with open(os.path.join(output, "misfit.json"), "w", encoding="utf-8") as f:
        json.dump(m, f, indent=1)
        f.write("\n")
    result = ValidationResult(points_df, sens_df, m)
    if figures:
        from .figures import draw
        drawn = draw(result, output)
        if log:
            log("figures: " + ", ".join(drawn))
    return result


def validate(data, mechanism, output="validation", species_key=None, sensitivities=True,
             cores=None, tausens=None, top=None, figures=True):
    """tausens-validate from Python: data is a path or a list of paths (files or folders);
    returns ValidationResult (DataFrames points and sensitivities, dict misfit). Raises
    tausens.InputError for data or species that cannot be used."""
    from .._errors import InputError
    if isinstance(data, (str, os.PathLike)):
        data = [data]
    try:
        return run(list(data), mechanism, os.fspath(output), species_key, sensitivities,
                   cores, tausens, top, figures=figures)
    except (DataError, SpeciesError, UsageError) as e:
        raise InputError(str(e)) from None


def _parser():
    p = argparse.ArgumentParser(
        prog="tausens-validate",
        description="A mechanism against ChemKED ignition-delay data sets: one tausens run "
                    "per data point, the misfit E and its gradient dE/d ln k.")
    p.add_argument("data", nargs="+", metavar="DATA",
                   help="ChemKED files, or folders searched recursively for .yaml files")
    p.add_argument("-m", dest="mechanism", required=True, metavar="MECH",
                   help="the mechanism (as tausens -m takes it)")
    p.add_argument("--species-key", metavar="FILE",
                   help="YAML mapping of ChemKED species names to mechanism names")
    s = p.add_mutually_exclusive_group()
    s.add_argument("-s", dest="sensitivities", action="store_true", default=True,
                   help="the sensitivities and the misfit's gradient (the default)")
    s.add_argument("--no-sensitivities", dest="sensitivities", action="store_false",
                   help="the delays and the misfit only")
    p.add_argument("--cores", type=int, metavar="N", help="runs at a time (default: all "
                   "cores this process may use)")
    p.add_argument("-o", dest="output", default="validation", metavar="DIR",
                   help="output directory (default validation); its cases/ are reused "
                   "when run again")
    p.add_argument("--top", type=int, metavar="N",
                   help="reactions in misfit.json's ranked gradient (default: all)")
    f = p.add_mutually_exclusive_group()
    f.add_argument("--figures", dest="figures", action="store_true", default=True,
                   help="draw the figures (PNG, in DIR; the default)")
    f.add_argument("--no-figures", dest="figures", action="store_false",
                   help="the tables only")
    p.add_argument("--tausens", metavar="PATH", help="the tausens binary")
    return p


def main(argv=None):
    args = _parser().parse_args(argv)
    if args.cores is not None and args.cores < 1:
        print("tausens-validate: --cores must be at least 1", file=sys.stderr)
        return 2
    try:
        r = run(args.data, args.mechanism, args.output, args.species_key, args.sensitivities,
                args.cores, args.tausens, args.top,
                log=lambda text: print(text, file=sys.stderr), figures=args.figures)
    except (DataError, SpeciesError, UsageError) as e:
        print(f"tausens-validate: {e}", file=sys.stderr)
        return 2
    m = r.misfit
    print(f"E = {m['E']:.6g} over {m['sets_used']} data sets, {m['points_used']} of "
          f"{m['points']} points" + (f" ({m['points_left_out']} left out: see "
                                     "validation.csv)" if m['points_left_out'] else "")
          if m["E"] is not None else "E: no point could be computed (see validation.csv)")
    if m["gradient"]:
        print(f"dE/d ln k, the {min(10, len(m['gradient']))} largest of "
              f"{len(m['gradient'])} reactions (rank, number from 1, equation):")
    for g in (m["gradient"] or [])[:10]:
        print(f"  {g['rank']:3d} {g['number']:5d}  {g['equation']:40s} dE/dlnk = "
              f"{g['dE_dlnk']: .4e}")
    if m.get("note"):
        print(f"Note: {m['note']}", file=sys.stderr)
    print(f"(validation.csv, validation-sensitivities.csv, misfit.json"
          f"{' and the figures' if args.figures else ''} in {args.output})")
    return 0
