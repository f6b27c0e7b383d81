"""A dry run's plan from the sweep's own files, without Snakemake's graph of jobs (about a
second for 10^4 cases where Snakemake takes over ten): the cases whose job would run, each
with why, and the tables and figures after them.

It judges as Snakemake does for the workflow (--rerun-triggers mtime, --rerun-incomplete), from
the files and Snakemake's records in .snakemake/: a job runs when an input is newer than its
oldest output and not of the contents Snakemake recorded for it when the job last ran (an
input rewritten unchanged, or touched, changes nothing), when a Snakemake that was stopped
marked it incomplete, or when a job before it runs; a case without a result.json runs only
when the tables or a figure run, which need it; the tables and each figure also when one of
their files is missing."""
import base64
import hashlib
import json
import os

# The inputs of a case's job (the Snakefile's case_input), and why each makes it run.
CASE_INPUTS = (("case.json", "its arguments changed"),
               ("watched.json", "the tausens binary or the mechanism changed"),
               ("retry", "it failed before, or its files are gone"))
MISSING = "no result yet"
# Snakemake compares the contents of inputs up to this size (its max_checksum_file_size).
MAX_CHECKSUM_BYTES = 1000000


def _mtime(path):
    try:
        return os.stat(path).st_mtime
    except OSError:
        return None


def _record(out, kind, output):
    """The path of Snakemake's record of `kind` (metadata, incomplete) for `output`, a path
    relative to out: the path in URL-safe base64, in parts of the longest name the file system
    takes, each but the last after an @."""
    directory = os.path.join(out, ".snakemake", kind)
    try:
        longest = os.pathconf(directory, "PC_NAME_MAX") or 255
    except OSError:
        return None
    name = base64.urlsafe_b64encode(output.encode()).decode()
    parts = [name[i:i + longest - 1] for i in range(0, len(name), longest - 1)]
    return os.path.join(directory, *["@" + p for p in parts[:-1]], parts[-1])


def _same_contents(out, path, outputs):
    """Whether the input `path` has the contents recorded for it with every one of `outputs`
    (Snakemake's input_checksums), as Snakemake judges: a file too large, or no record, is not."""
    full = os.path.join(out, path)
    try:
        if os.path.getsize(full) > MAX_CHECKSUM_BYTES:
            return False
        with open(full, "rb") as f:
            digest = "sha256:" + hashlib.sha256(f.read()).hexdigest()
    except OSError:
        return False
    recorded = set()
    for output in outputs:
        try:
            with open(_record(out, "metadata", output) or "", encoding="utf-8") as f:
                checksums = json.load(f).get("input_checksums") or {}
        except (OSError, ValueError):
            return False
        checksum = checksums.get(path)
        recorded.add(checksum if checksum is None or ":" in checksum else f"sha256:{checksum}")
    return recorded == {digest}


def _updated(out, outputs, inputs):
    """The first of `inputs` (paths relative to out) that is newer than the oldest of
    `outputs` and not of its recorded contents; None when there is none."""
    oldest = min(_mtime(os.path.join(out, o)) for o in outputs)
    for path in inputs:
        changed = _mtime(os.path.join(out, path))
        if changed is not None and changed > oldest and not _same_contents(out, path, outputs):
            return path
    return None


def case_reason(out, name):
    """Why the case's job would run by itself (MISSING: no result.json), or None."""
    result = f"cases/{name}/result.json"
    if _mtime(os.path.join(out, result)) is None:
        return MISSING
    inputs = {(f"cases/{name}/{i}" if i != "watched.json" else i): why
              for i, why in CASE_INPUTS}
    changed = _updated(out, [result], inputs)
    if changed and changed.endswith("/retry"):
        # Its text: the failed result's time, then why the case runs again.
        try:
            with open(os.path.join(out, changed), encoding="utf-8") as f:
                return f.read().strip().partition(" ")[2] or inputs[changed]
        except OSError:
            pass
    if changed:
        return inputs[changed]
    incomplete = _record(out, "incomplete", result)
    if incomplete and os.path.exists(incomplete):
        return "a stopped sweep left it unfinished"
    return None


def plan(out, names, jobs):
    """[(case, why)] of the cases that would run, in sweep order, and the files of those of
    `jobs` (the files each job after the cases writes: the tables, each figure) that would
    run."""
    reasons = [(name, case_reason(out, name)) for name in names]
    changed = any(why not in (None, MISSING) for _, why in reasons)
    inputs = ["sweep.json"] + [f"cases/{n}/result.json" for n in names]

    def runs(job):
        return changed or any(_mtime(os.path.join(out, f)) is None for f in job) or \
            _updated(out, job, inputs) is not None
    again = [f for job in jobs if runs(job) for f in job]
    running = [(name, why) for name, why in reasons
               if why is not None and (why != MISSING or again)]
    return running, again


def print_plan(out, names, jobs):
    """The plan on standard output; returns tausens-sweep's status, 0."""
    running, again = plan(out, names, jobs)
    print(f"tausens-sweep: dry run: {len(running)} of {len(names)} cases would run, "
          f"{len(names) - len(running)} up to date")
    for name, why in running:
        print(f"  {name}: {why}")
    if again:
        print(f"tausens-sweep: then written: {', '.join(again)}")
    else:
        print("tausens-sweep: the tables and figures are up to date")
    print("This was a dry-run: nothing ran. Snakemake's own plan, with each job's resources: "
          "the same command with -- -n")
    return 0
