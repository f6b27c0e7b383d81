"""tausens-sweep: ignition delays and sensitivities of tausens over a grid of conditions.

A sweep file (YAML) names the mechanism, the mixture and the lists of T0, P (and phi).
tausens-sweep checks it, writes one directory per case (cases/<name>/case.json) and a
Snakefile with one rule per case, a gather rule and one rule per figure into the output
directory, and runs Snakemake there: on local cores by default, on a cluster with
Snakemake's own executor options (given after "--"). The case rule runs tausens through
`run-case`, which always succeeds and records the case's outcome in result.json; the
gather rule writes sweep.csv, the figure rules (`figure NAME`) the figures.

Exit status: 0 when the sweep ran (failed cases are listed in sweep.csv and on standard
output), 2 for a bad command line or sweep file (nothing runs), 75 when another sweep runs
in the output directory (nothing is touched), 1 when Snakemake failed or a file could not be
written, 130 when interrupted (143 terminated, 129 hung up).

The work is in the modules beside this one: file (the sweep file and its cases), workflow (the
output directory, the Snakefile and Snakemake), case (one case's tausens run) and gather
(sweep.csv and the figures).
"""
import sys

from .._reported import reported
from .._version import version
from ..figures.style import DPI_RANGE, FigureError, FigureOptions, parse_formats, parse_size, \
    parse_whole
from ..files.lock import LockError
from .case import run_case
from .limits import binary_limits
from .file import MAX_CASES, SweepError, mechanism_argument, read_sweep
from .gather import FIGURES, GatherError, gather
from .supervisor import run_supervisor
from .plan import print_plan
from .workflow import final_jobs, find_tausens, prepare, run_snakemake

# The figures' options, as tausens-plot's: the field of FigureOptions each sets, its parser.
FIGURE_OPTIONS = {"--size": ("size", parse_size), "--format": ("formats", parse_formats),
                  "--dpi": ("dpi", lambda text: parse_whole(text, *DPI_RANGE)),
                  "--title": ("title", str)}


class UsageError(SweepError):
    """A bad command line: the usage text follows the message."""


USAGE = f"""usage: tausens-sweep SWEEP.yaml [--cores N] [--dry-run] [--output DIR] [--tausens PATH]
                     [--max-cases N] [--size W,H] [--format svg,png,pdf] [--dpi N]
                     [--title TEXT] [-- SNAKEMAKE-OPTIONS...]
       tausens-sweep --help | --version

Runs tausens for every case of the sweep file with Snakemake, in DIR (default: the sweep
file's `output` key, or its name without .yaml, beside it), and gathers sweep.csv and the
figures there. --cores N: local cores (default:
the cores this process may run on, its affinity mask). --dry-run: the plan (the cases that
would run, and why), nothing run. --max-cases N: the most cases a sweep may have (default
{MAX_CASES}). Options after "--" go to Snakemake as they are (-- -n: Snakemake's plan), e.g.
"-- --executor slurm --jobs 50" for a Slurm cluster. --size, --format, --dpi and --title
shape the sweep's figures as tausens-plot's. See doc/sweeps.md.
"""


def _parse_command_line(argv):
    opts = {"cores": None, "dry_run": False, "output": None, "tausens": None, "extra": [],
            "max_cases": MAX_CASES, "figures": {}}
    files = []
    i = 0
    while i < len(argv):
        a = argv[i]
        if a == "--":
            opts["extra"] = argv[i + 1:]
            break
        if a in ("-h", "--help"):
            print(USAGE, end="")
            sys.exit(0)
        if a == "--version":
            print(f"tausens-sweep {version()}")
            sys.exit(0)
        if a in ("--cores", "--output", "--tausens", "--max-cases") or a in FIGURE_OPTIONS:
            if i + 1 >= len(argv):
                raise UsageError(f"{a} needs a value")
            value = argv[i + 1]
            if a in ("--cores", "--max-cases"):
                if not value.isdigit() or int(value) < 1:
                    raise UsageError(f"{a} needs a whole number of at least 1, not {value!r}")
                value = int(value)
            if a in FIGURE_OPTIONS:
                field, parse = FIGURE_OPTIONS[a]
                try:
                    opts["figures"][field] = parse(value)
                except ValueError as e:
                    raise UsageError(f"{a}: {e}")
            else:
                opts[a[2:].replace("-", "_")] = value
            i += 2
            continue
        if a in ("-n", "--dry-run"):
            opts["dry_run"] = True
        elif a.startswith("-"):
            raise UsageError(f"unknown option {a!r}")
        else:
            files.append(a)
        i += 1
    if len(files) != 1:
        raise UsageError("expected one sweep file")
    return files[0], opts


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    # A full disk, say: a message, not a traceback.
    return reported("tausens-sweep", lambda: _main(argv), {OSError: 1})


def _main(argv):
    if argv[:1] == ["supervise"] and len(argv) > 3:
        return run_supervisor(int(argv[1]), int(argv[2]), argv[3:])
    if argv[:1] == ["run-case"] and len(argv) == 3:
        return run_case(argv[1], argv[2])
    if argv[:1] == ["gather"] and len(argv) == 2 or \
            argv[:1] == ["figure"] and len(argv) == 3 and argv[1] in FIGURES:
        return reported("tausens-sweep", lambda: gather(argv[-1], argv[1] if len(argv) == 3
                                                        else None),
                        {LockError: None, (FigureError, GatherError): 2})
    try:
        path, opts = _parse_command_line(argv)
        import importlib.util
        for module in ("yaml", "snakemake"):
            if importlib.util.find_spec(module) is None:
                raise SweepError(f"{module} is not installed (deps/bootstrap.sh installs it)")
        # The ranges the binary accepts, for the file's mechanism, as the binary gives them.
        sweep, checker = read_sweep(path, lambda mechanism: binary_limits(
            find_tausens(opts["tausens"]), mechanism_argument(path, mechanism)),
            opts["max_cases"], " (--max-cases N raises the bound)")
        tausens = find_tausens(opts["tausens"])
        figures = FigureOptions(**opts["figures"])
        out, lock, case_list = prepare(path, sweep, checker, tausens, opts["output"], figures)
    except LockError as e:
        print(f"tausens-sweep: {e}", file=sys.stderr)
        return e.status
    except SweepError as e:
        print(f"tausens-sweep: {e}", file=sys.stderr)
        if isinstance(e, UsageError):
            print(USAGE, end="", file=sys.stderr)
        return 2
    print(f"tausens-sweep: {len(case_list)} cases in {out}", flush=True)
    if opts["dry_run"] and not opts["extra"]:
        # Only the plan asked for: from the sweep's files, without Snakemake's graph.
        return print_plan(out, [c["name"] for c in case_list], final_jobs(sweep, figures))
    return run_snakemake(out, lock, case_list, opts, sweep, figures)


if __name__ == "__main__":
    sys.exit(main())
