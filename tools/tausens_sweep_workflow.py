"""The Snakemake workflow of a sweep: the output directory (sweep.json, cases/*/case.json and
a Snakefile with one rule per case, the gather rule and one rule per figure), and Snakemake
run on it, on local cores or with the executor options given after "--" (a profile such as
tools/slurm, say)."""
import csv
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

from tausens_figures import FORMATS
from tausens_sweep_case import error_message, run_tausens
from tausens_sweep_file import SweepError, cases

HERE = os.path.dirname(os.path.realpath(__file__))
# The command the rules run: its run-case, gather and figure forms.
ENTRY = os.path.join(HERE, "tausens_sweep.py")


def _write_if_changed(path, text):
    """Leaves an unchanged file alone, so that its time stamp does not make work."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return False
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)
    return True


def figure_stems(sensitivities):
    return ["ignition-delay"] + (["sensitivity-map"] if sensitivities else [])


def figure_names(sensitivities):
    return [f"{n}.{ext}" for n in figure_stems(sensitivities) for ext in FORMATS]


def snakefile(case_list, sensitivities, watched):
    """watched: files whose change makes every case run again (the binary, the mechanism)."""
    python = shlex.quote(sys.executable)
    module = shlex.quote(ENTRY)
    figure_rules = [f"figure_{k}" for k in range(len(figure_stems(sensitivities)))]
    lines = [
        "# Written by tausens-sweep; rewritten whenever the sweep file changes.",
        "# One rule per case (tausens in cases/<name>/), then the gather rule.",
        "",
        "localrules: " + ", ".join(["all", "gather"] + figure_rules),
        "",
        "rule all:",
        "    input: " + ", ".join(json.dumps(n)
                                 for n in ["sweep.csv"] + figure_names(sensitivities)),
        "",
    ]
    # The coldest cases, the longest as a rule, start first: the last to finish are short.
    ranks = {T: r for r, T in enumerate(sorted({c["T0_K"] for c in case_list}, reverse=True))}
    for i, c in enumerate(case_list):
        d = f"cases/{c['name']}"
        lines += [
            f"rule case_{i}:",
            f'    name: "case_{i}"',
            f"    input: {', '.join(json.dumps(n) for n in [f'{d}/case.json', *watched])}",
            f'    output: "{d}/result.json"',
            f'    log: "{d}/tausens.err"',
            "    threads: 1",
            f"    priority: {ranks[c['T0_K']]}",
            f"    shell: {json.dumps(f'{python} {module} run-case {d}/case.json {d}/result.json')}",
            "",
        ]
    results = ", ".join(json.dumps(f"cases/{c['name']}/result.json") for c in case_list)
    lines += [
        "rule gather:",
        f'    input: "sweep.json", {results}',
        '    output: "sweep.csv"',
        f"    shell: {json.dumps(f'{python} {module} gather sweep.json')}",
        "",
    ]
    for k, stem in enumerate(figure_stems(sensitivities)):
        lines += [
            f"rule figure_{k}:",
            f'    input: "sweep.json", {results}',
            f'    output: "{stem}.svg", "{stem}.png"',
            f"    shell: {json.dumps(f'{python} {module} figure {stem} sweep.json')}",
            "",
        ]
    return "\n".join(lines)


def find_tausens(given):
    if given:
        return os.path.abspath(given)
    if os.environ.get("TAUSENS_BINARY"):
        return os.path.abspath(os.environ["TAUSENS_BINARY"])
    for candidate in (os.path.join(HERE, os.pardir, os.pardir, "bin", "tausens"),
                      os.path.join(HERE, os.pardir, "build", "tausens")):
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return os.path.realpath(candidate)
    found = shutil.which("tausens")
    if found:
        return os.path.realpath(found)
    raise SweepError("cannot find the tausens binary: give --tausens PATH or set TAUSENS_BINARY")


def check_mixture(c, sweep, case):
    """Runs tausens on the first case for no time at all, so that a mechanism it cannot read or
    a species it does not know is a fault of the sweep file, found before any case runs."""
    args = [a for a in case["args"] if a != "-s"] + ["-t", "-1"]  # -t -1 integrates nothing
    with tempfile.TemporaryDirectory(prefix="tausens-sweep-check-") as d:
        status, stderr_text, _ = run_tausens(case["tausens"], args, d)
    if status == 0:
        return
    if status is None:
        raise SweepError(stderr_text)
    message = error_message(stderr_text) or f"tausens ended with status {status}"
    mixture = ["composition"] if "composition" in sweep else ["fuel", "oxidizer"]
    key = "mechanism"
    species = re.search(r"Species '([^']*)' not found", message)
    if species:
        key = next((k for k in mixture
                    if species.group(1) in re.split(r"[:,\s]+", sweep[k])), mixture[0])
    elif message.startswith(("composition", "the mixture of")):
        key = mixture[0]
    c.fail(key, f"tausens cannot use it: {message}")


def prepare(sweep_path, sweep, checker, tausens, output=None):
    """Checks the mixture with tausens, then writes the output directory: sweep.json,
    cases/*/case.json, Snakefile. Returns the directory, the cases and the failed ones."""
    base = os.path.dirname(os.path.abspath(sweep_path))
    stem = os.path.splitext(os.path.basename(sweep_path))[0]
    out = os.path.abspath(output or os.path.join(base, sweep.get("output", stem)))
    # A mechanism beside the sweep file is found from the case directories too;
    # otherwise the name goes to tausens as it is (Cantera's data directory).
    mechanism = sweep["mechanism"]
    local = os.path.join(base, mechanism)
    if not os.path.isabs(mechanism) and os.path.isfile(local):
        mechanism = os.path.abspath(local)
    case_list = [dict(c, tausens=tausens) for c in cases(sweep, mechanism)]
    check_mixture(checker, sweep, case_list[0])
    watched = [tausens] + ([mechanism] if os.path.isfile(mechanism) else [])
    failed = []
    try:
        os.makedirs(os.path.join(out, "cases"), exist_ok=True)
        for i, c in enumerate(case_list):
            d = os.path.join(out, "cases", c["name"])
            os.makedirs(d, exist_ok=True)
            _write_if_changed(os.path.join(d, "case.json"), json.dumps(c, indent=2) + "\n")
            # A failed case runs again: its cause may have gone (a changed binary, a full disk).
            try:
                with open(os.path.join(d, "result.json"), encoding="utf-8") as f:
                    if json.load(f).get("status") != "ok":
                        failed.append(f"case_{i}")
            except (OSError, ValueError):
                pass
        config = {"sweep": sweep,
                  "cases": [c["name"] for c in case_list]}
        _write_if_changed(os.path.join(out, "sweep.json"), json.dumps(config, indent=2) + "\n")
        _write_if_changed(os.path.join(out, "Snakefile"),
                          snakefile(case_list, sweep["sensitivities"], watched))
    except OSError as e:
        raise SweepError(f"{e.filename or out}: cannot write the sweep directory: {e.strerror}")
    return out, case_list, failed


def run_snakemake(out, case_list, failed, opts, sensitivities):
    """Runs Snakemake in out and reports the cases; returns the exit status of tausens-sweep."""
    before = {c["name"]: _mtime(out, c["name"]) for c in case_list}
    # --keep-going: a case whose rule fails (not one whose tausens run fails, which is a
    # result) leaves the others running; --rerun-incomplete: a killed sweep resumes.
    cmd = [sys.executable, "-m", "snakemake", "--snakefile", "Snakefile",
           "--cores", str(opts["cores"] or os.cpu_count() or 1), "--keep-going",
           "--rerun-incomplete"]
    if failed:
        cmd += ["--forcerun", *failed]
    if opts["dry_run"]:
        cmd.append("--dry-run")
    cmd += opts["extra"]
    dry_run = opts["dry_run"] or any(a in ("-n", "--dry-run", "--dryrun") for a in opts["extra"])
    try:
        status = subprocess.run(cmd, cwd=out, stdin=subprocess.DEVNULL).returncode
    except KeyboardInterrupt:
        # Snakemake got the interrupt too and stops its jobs; a run again resumes.
        print("tausens-sweep: interrupted; run it again to go on", file=sys.stderr)
        return 130
    if status != 0:
        print(f"tausens-sweep: Snakemake ended with status {status}", file=sys.stderr)
        return 1
    if dry_run:
        return 0
    ran = [n for n in before if _mtime(out, n) != before[n]]
    print(f"tausens-sweep: {len(ran)} of {len(case_list)} cases run, "
          f"{len(case_list) - len(ran)} up to date", flush=True)
    try:
        with open(os.path.join(out, "sweep.csv"), newline="",
                  encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
    except OSError as e:
        print(f"tausens-sweep: cannot read sweep.csv: {e.strerror}", file=sys.stderr)
        return 1
    failed = [r for r in rows if r["status"] != "ok"]
    for r in failed:
        print(f"tausens-sweep: case {r['case']}: {r['status']}: {r['message']}")
    print(f"tausens-sweep: {len(rows) - len(failed)} of {len(rows)} cases ok; wrote "
          + ", ".join(os.path.join(out, n)
                      for n in ["sweep.csv"] + figure_names(sensitivities)))
    return 0


def _mtime(out, name):
    try:
        return os.stat(os.path.join(out, "cases", name, "result.json")).st_mtime_ns
    except OSError:
        return None
