"""tausens-sweep: ignition delays and sensitivities of tausens over a grid of conditions.

A sweep file (YAML) names the mechanism, the mixture and the lists of T0, P (and phi).
tausens-sweep checks it, writes one directory per case (cases/<name>/case.json) and a
Snakefile with one rule per case, a gather rule and one rule per figure into the output
directory, and runs Snakemake there: on local cores by default, on a cluster with
Snakemake's own executor options (given after "--"). The case rule runs tausens through
`run-case`, which always succeeds and records the case's outcome in result.json; the
gather rule writes sweep.csv, the figure rules (`figure NAME`) the figures.

Exit status: 0 when the sweep ran (failed cases are listed in sweep.csv and on standard
output), 2 for a bad command line or sweep file (nothing runs), 1 when Snakemake failed,
130 when interrupted.
"""
import csv
import json
import math
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

from tausens_figures import FORMATS, FigureError, pyplot, save

HERE = os.path.dirname(os.path.realpath(__file__))
TOP = 5  # reactions per case in sweep.csv and the sensitivity map

KEYS = ("mechanism", "composition", "fuel", "oxidizer", "phi", "T0", "P", "time",
        "constant_volume", "sensitivities", "grid", "tolerances", "output")
TOLERANCES = {"atol": "-a", "rtol": "-r", "ftol": "-f"}
DEFAULT_TIME = 10.0  # tausens's own -t
# The ranges tausens accepts (README, "Accepted ranges"), checked here so that a value
# outside them stops the sweep before it starts rather than failing every case.
RANGES = {"atol": (1e-30, 1e-6), "rtol": (1e-15, 1e-3), "ftol": (1e-30, 1e-3),
          "time": (1e-12, 1e6)}


class SweepError(Exception):
    """A bad sweep file or command line: the message names the key (and line)."""


class UsageError(SweepError):
    """A bad command line: the usage text follows the message."""


# ---------------------------------------------------------------------------------------
# The sweep file


def _loader():
    import yaml

    class Loader(yaml.SafeLoader):
        pass

    # YAML 1.1 (PyYAML) reads 1e-8 as a text: it wants 1.0e-8. Tolerances and times are
    # written the short way.
    Loader.add_implicit_resolver(
        "tag:yaml.org,2002:float",
        re.compile(r"^[-+]?[0-9][0-9_]*(?:\.[0-9_]*)?[eE][-+]?[0-9]+$"), list("-+0123456789"))
    return Loader


def _load_yaml(path):
    """The document and the line of every key: {path tuple: line}."""
    import yaml
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise SweepError(f"{path}: cannot read the sweep file: {e.strerror}")
    except UnicodeDecodeError:
        raise SweepError(f"{path}: not a text file")
    try:
        loader = _loader()(text)
        try:
            node = loader.get_single_node()
            data = loader.construct_document(node) if node is not None else None
        finally:
            loader.dispose()
    except yaml.YAMLError as e:
        mark = getattr(e, "problem_mark", None)
        where = f", line {mark.line + 1}" if mark is not None else ""
        problem = getattr(e, "problem", None) or str(e)
        raise SweepError(f"{path}{where}: not valid YAML: {problem}")
    lines = {}

    def walk(n, prefix):
        if isinstance(n, yaml.MappingNode):
            for k, v in n.value:
                key = prefix + (str(k.value),)
                # PyYAML keeps the last of two equal keys without a word.
                if key in lines:
                    raise SweepError(f"{path}, line {k.start_mark.line + 1}: {'.'.join(key)}: "
                                     f"given twice (first on line {lines[key]})")
                lines[key] = k.start_mark.line + 1
                walk(v, key)

    if node is not None:
        walk(node, ())
    return data, lines


class _Checker:
    def __init__(self, path, data, lines):
        self.path, self.data, self.lines = path, data, lines

    def fail(self, key, message):
        line = self.lines.get(key if isinstance(key, tuple) else (key,))
        name = ".".join(key) if isinstance(key, tuple) else key
        where = f", line {line}" if line else ""
        raise SweepError(f"{self.path}{where}: {name}: {message}")

    @staticmethod
    def _is_number(v):
        return isinstance(v, (int, float)) and not isinstance(v, bool) and math.isfinite(v)

    def number(self, key, value, positive=True):
        if not self._is_number(value) or (positive and not value > 0):
            what = "a positive number" if positive else "a number"
            self.fail(key, f"expected {what}, got {value!r}")
        return float(value)

    def values(self, key, value):
        """A list of positive numbers, one number, or a range {from, to, steps}."""
        if isinstance(value, dict):
            unknown = sorted(set(value) - {"from", "to", "steps"})
            if unknown:
                self.fail(key, f"unknown key {unknown[0]!r} in a range (expected from, to, steps)")
            for k in ("from", "to", "steps"):
                if k not in value:
                    self.fail(key, f"a range needs from, to and steps; {k} is missing")
            lo = self.number(key + (("from",)), value["from"])
            hi = self.number(key + (("to",)), value["to"])
            steps = value["steps"]
            if not isinstance(steps, int) or isinstance(steps, bool) or steps < 1:
                self.fail(key + ("steps",), f"expected a whole number of at least 1, got {steps!r}")
            if steps == 1:
                if lo != hi:
                    self.fail(key + ("steps",), "one step needs from equal to to")
                return [lo]
            return [float(f"{lo + i * (hi - lo) / (steps - 1):.12g}") for i in range(steps)]
        items = value if isinstance(value, list) else [value]
        if not items:
            self.fail(key, "expected at least one value")
        out = [self.number(key, v) for v in items]
        if len(set(out)) != len(out):
            self.fail(key, "a value appears twice")
        return out

    def within(self, key, value, name):
        lo, hi = RANGES[name]
        v = self.number(key, value)
        if not lo <= v <= hi:
            self.fail(key, f"expected {lo:g} to {hi:g} (the range tausens accepts), got {v:g}")
        return v

    def text(self, key, value):
        if not isinstance(value, str) or not value.strip():
            self.fail(key, f"expected a non-empty text, got {value!r}")
        return value.strip()

    def flag(self, key, value):
        if not isinstance(value, bool):
            self.fail(key, f"expected true or false, got {value!r}")
        return value


def read_time(c, value):
    """A fixed -t (s), or {factor, max}: -t is factor x the delay of an estimate run."""
    if not isinstance(value, dict):
        return c.within("time", value, "time")
    unknown = sorted(set(value) - {"factor", "max"})
    if unknown:
        c.fail(("time", str(unknown[0])), "unknown key (expected factor and max)")
    if "factor" not in value:
        c.fail("time", "expected a number of seconds or {factor, max}; factor is missing")
    factor = c.number(("time", "factor"), value["factor"])
    if not factor > 1:
        c.fail(("time", "factor"),
               f"expected more than 1 (the run must pass ignition), got {factor:g}")
    return {"factor": factor,
            "max": c.within(("time", "max"), value.get("max", DEFAULT_TIME), "time")}


def read_sweep(path):
    """The sweep file, checked: a dict of plain values, and the checker that knows its lines."""
    data, lines = _load_yaml(path)
    c = _Checker(path, data, lines)
    if not isinstance(data, dict):
        raise SweepError(f"{path}: expected a mapping of keys such as mechanism, T0 and P")
    for key in data:
        if key not in KEYS:
            c.fail(str(key), f"unknown key (known keys: {', '.join(KEYS)})")
    for key in ("mechanism", "T0", "P"):
        if key not in data:
            raise SweepError(f"{path}: {key}: missing (a sweep needs mechanism, T0 and P)")
    sweep = {"mechanism": c.text("mechanism", data["mechanism"])}
    mixture = [k for k in ("fuel", "oxidizer", "phi") if k in data]
    if "composition" in data:
        if mixture:
            c.fail(mixture[0], "composition and fuel/oxidizer/phi are alternatives: give one")
        sweep["composition"] = c.text("composition", data["composition"])
    elif mixture:
        for k in ("fuel", "oxidizer", "phi"):
            if k not in data:
                c.fail(mixture[0], f"fuel, oxidizer and phi go together; {k} is missing")
        sweep["fuel"] = c.text("fuel", data["fuel"])
        sweep["oxidizer"] = c.text("oxidizer", data["oxidizer"])
        sweep["phi"] = c.values(("phi",), data["phi"])
    else:
        raise SweepError(f"{path}: composition: missing (or fuel, oxidizer and phi)")
    sweep["T0"] = c.values(("T0",), data["T0"])
    sweep["P"] = c.values(("P",), data["P"])
    if "time" in data:
        sweep["time"] = read_time(c, data["time"])
    sweep["constant_volume"] = c.flag("constant_volume", data.get("constant_volume", False))
    sweep["sensitivities"] = c.flag("sensitivities", data.get("sensitivities", False))
    if "grid" in data:
        g = data["grid"]
        if not isinstance(g, int) or isinstance(g, bool) or g < 1:
            c.fail("grid", f"expected a whole number of solver steps of at least 1, got {g!r}")
        sweep["grid"] = g
    tolerances = data.get("tolerances", {})
    if not isinstance(tolerances, dict):
        c.fail("tolerances", f"expected a mapping with atol, rtol and/or ftol, got {tolerances!r}")
    for k, v in tolerances.items():
        if k not in TOLERANCES:
            c.fail(("tolerances", str(k)), "unknown tolerance (expected atol, rtol or ftol)")
        sweep.setdefault("tolerances", {})[k] = c.within(("tolerances", k), v, k)
    if "output" in data:
        sweep["output"] = c.text("output", data["output"])
    return sweep, c


def number_text(v):
    """The shortest text of a float, without a trailing .0: 1000, 0.5, 1e-05."""
    t = repr(float(v))
    return t[:-2] if t.endswith(".0") else t


def cases(sweep, mechanism):
    """Every case: its name, conditions and tausens arguments, in sweep order."""
    common = ["-m", mechanism]
    time = sweep.get("time")
    if isinstance(time, float):
        common += ["-t", repr(time)]
    for k, flag in TOLERANCES.items():
        if k in sweep.get("tolerances", {}):
            common += [flag, repr(sweep["tolerances"][k])]
    if sweep["constant_volume"]:
        common.append("-v")
    if sweep["sensitivities"]:
        common.append("-s")
    if "grid" in sweep:
        common += ["-g", str(sweep["grid"])]
    out = []
    for phi in sweep.get("phi", [None]):
        for P in sweep["P"]:
            for T0 in sweep["T0"]:
                name = f"T{number_text(T0)}K_P{number_text(P)}atm"
                args = ["-T", repr(T0), "-P", repr(P)] + common
                if phi is None:
                    args += ["-c", sweep["composition"]]
                else:
                    name += f"_phi{number_text(phi)}"
                    args += ["--phi", repr(phi), "--fuel", sweep["fuel"],
                             "--oxidizer", sweep["oxidizer"]]
                case = {"name": name, "T0_K": T0, "P_atm": P, "phi": phi, "args": args}
                if isinstance(time, dict):
                    # The estimate is the same integration without the sensitivity stages:
                    # its delay is the one the case's own run reaches.
                    case["time_factor"] = time["factor"]
                    case["estimate_args"] = ([a for a in args if a != "-s"]
                                             + ["-t", repr(time["max"])])
                out.append(case)
    return out


# ---------------------------------------------------------------------------------------
# Writing the workflow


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
    module = shlex.quote(os.path.realpath(__file__))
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
        status, stderr_text, _ = _run_tausens(case["tausens"], args, d)
    if status == 0:
        return
    if status is None:
        raise SweepError(stderr_text)
    message = _message(stderr_text) or f"tausens ended with status {status}"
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


# ---------------------------------------------------------------------------------------
# One case


def _message(text):
    """What went wrong, from tausens's standard error: its "Error:" line and, for an
    error of Cantera (boxed, the first line naming the thrower), the line after the thrower."""
    lines = [ln.strip() for ln in text.splitlines() if ln.strip() and not set(ln.strip()) <= {"*"}]
    parts = []
    for i, ln in enumerate(lines):
        if ln.startswith("Error:") and not parts:
            head = ln[len("Error:"):].strip().rstrip(":")
            if head:
                parts.append(head)
        if re.match(r"\w+Error thrown by ", ln) and i + 1 < len(lines):
            parts.append(lines[i + 1])
            break
    if parts:
        return ": ".join(parts)
    return lines[-1] if lines else ""


def _remove_stale(directory):
    for stale in ("summary.json", "sensitivities.csv"):
        try:
            os.remove(os.path.join(directory, stale))
        except FileNotFoundError:
            pass


def _run_tausens(binary, args, directory):
    """Runs tausens in directory: (exit status or None, standard error, summary or None)."""
    _remove_stale(directory)
    try:
        with open(os.path.join(directory, "tausens.out"), "w") as out, \
                open(os.path.join(directory, "tausens.err"), "w") as err:
            status = subprocess.run([binary, *args], cwd=directory, stdout=out, stderr=err,
                                    stdin=subprocess.DEVNULL).returncode
        with open(os.path.join(directory, "tausens.err"), encoding="utf-8",
                  errors="replace") as f:
            stderr_text = f.read()
    except OSError as e:
        return None, f"cannot run {binary}: {e.strerror}", None
    try:
        with open(os.path.join(directory, "summary.json"), encoding="utf-8") as f:
            summary = json.load(f)
    except (OSError, ValueError):
        summary = None
    return status, stderr_text, summary


def _outcome(args, status, stderr_text, summary):
    """The case's status word and message from one tausens run."""
    if status is None:
        return "error", stderr_text
    if status < 0:
        return "error", f"tausens was killed by signal {-status}"
    if status != 0:
        return "error", (f"tausens ended with status {status}: "
                         f"{_message(stderr_text) or 'no message'}")
    if summary is None:
        return "error", "tausens wrote no summary.json"
    if summary.get("ignition_delay_s") is None:
        note = next((ln[len("Note: "):] for ln in stderr_text.splitlines()
                     if ln.startswith("Note: the mixture releases no heat")), None)
        if note:
            return "no-heat-release", note
        t1 = summary.get("inputs", {}).get("t1_s")
        return "no-ignition", (f"no ignition within t1 = {t1:g} s"
                               if isinstance(t1, (int, float)) else "no ignition")
    bvp = summary.get("bvp") or {}
    if "-s" in args and not bvp.get("solved"):
        why = f" ({bvp['failure']})" if bvp.get("failure") else ""
        return "bvp-failed", (f"the boundary value solve failed{why}: "
                              f"{_message(stderr_text) or 'no message'}")
    if "-s" in args and summary.get("sensitivities") is None:
        return "sensitivities-failed", f"no sensitivities: {_message(stderr_text) or 'no message'}"
    return "ok", ""


def run_case(case_path, result_path):
    """Runs tausens for one case and records the outcome; always returns 0."""
    with open(case_path, encoding="utf-8") as f:
        case = json.load(f)
    d = os.path.dirname(os.path.abspath(case_path))
    result = {k: case[k] for k in ("name", "T0_K", "P_atm", "phi")}
    result["started"] = time.time()
    args = case["args"]
    status = None
    if "time_factor" in case:
        e = os.path.join(d, "estimate")
        os.makedirs(e, exist_ok=True)
        run = _run_tausens(case["tausens"], case["estimate_args"], e)
        status, message = _outcome(case["estimate_args"], *run)
        if status == "ok":
            result["estimate_s"] = run[2]["ignition_delay_s"]
            args = args + ["-t", repr(case["time_factor"] * result["estimate_s"])]
        else:
            _remove_stale(d)
            result.update(status=status, message=f"estimate run: {message}", exit_status=run[0],
                          summary=run[2])
    if status in (None, "ok"):
        run = _run_tausens(case["tausens"], args, d)
        status, message = _outcome(args, *run)
        result.update(status=status, message=message, exit_status=run[0], summary=run[2])
    result["finished"] = time.time()
    tmp = result_path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(result, f, indent=1)
        f.write("\n")
    os.replace(tmp, result_path)
    return 0


# ---------------------------------------------------------------------------------------
# Gathering


def _read_results(config):
    results = []
    for name in config["cases"]:
        with open(os.path.join("cases", name, "result.json"), encoding="utf-8") as f:
            results.append(json.load(f))
    return results


def _value(summary, *keys):
    v = summary
    for k in keys:
        if not isinstance(v, dict):
            return None
        v = v.get(k)
    return v


def write_csv(path, config, results):
    sens = config["sweep"]["sensitivities"]
    header = ["case", "T0_K", "P_atm", "phi", "composition", "t1_s", "Tign_K", "ignition_delay_s",
              "bvp_ignition_delay_s", "status", "message", "wall_time_s"]
    if sens:
        for r in range(1, TOP + 1):
            header += [f"reaction_{r}", f"equation_{r}", f"S_{r}"]

    def text(v):
        if v is None:
            return ""
        return repr(float(v)) if isinstance(v, float) else str(v)

    with open(path + ".tmp", "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        for res in results:
            s = res.get("summary") or {}
            row = [res["name"], res["T0_K"], res["P_atm"], res["phi"],
                   _value(s, "inputs", "composition"), _value(s, "inputs", "t1_s"),
                   _value(s, "Tign_K"),
                   _value(s, "ignition_delay_s"), _value(s, "bvp", "ignition_delay_s"),
                   res["status"], res["message"], _value(s, "wall_time_s")]
            if sens:
                ranked = (s.get("sensitivities") or [])[:TOP]
                for k in range(TOP):
                    row += ([ranked[k]["reaction"], ranked[k]["equation"], ranked[k]["S"]]
                            if k < len(ranked) else [None, None, None])
            w.writerow([text(v) for v in row])
    os.replace(path + ".tmp", path)


def _groups(results):
    """(P, phi) -> the results of that pressure and mixture, by T0."""
    groups = {}
    for r in results:
        groups.setdefault((r["P_atm"], r["phi"]), []).append(r)
    for g in groups.values():
        g.sort(key=lambda r: r["T0_K"])
    return dict(sorted(groups.items(), key=lambda kv: (kv[0][1] or 0, kv[0][0])))


def _group_label(P, phi):
    return f"P = {P:g} atm" + (f", φ = {phi:g}" if phi is not None else "")


def _title(config):
    s = config["sweep"]
    mech = os.path.basename(s["mechanism"])
    mixture = (s["composition"] if "composition" in s
               else f"{s['fuel']} in {s['oxidizer']}")
    mode = "constant volume" if s["constant_volume"] else "constant pressure"
    return f"{mech}, {mixture.replace(',', ', ')}, {mode}"


def _thousand_over(x):
    # matplotlib also probes the secondary axis at 0.
    import numpy as np
    x = np.asarray(x, dtype=float)
    with np.errstate(divide="ignore"):
        return 1000.0 / x


def plot_delays(plt, config, results, written):
    fig, ax = plt.subplots(figsize=(7.0, 5.0))
    plotted = 0
    for (P, phi), group in _groups(results).items():
        pts = [(1000.0 / r["T0_K"], r["summary"]["ignition_delay_s"]) for r in group
               if r["summary"] and r["summary"].get("ignition_delay_s")]
        if pts:
            x, y = zip(*pts)
            ax.plot(x, y, "o-", label=_group_label(P, phi))
            plotted += 1
    ax.set_yscale("log")
    ax.set_xlabel("1000 / T0 (1/K)")
    ax.set_ylabel("ignition delay (s)")
    ax.grid(True, which="both", alpha=0.3)
    if plotted:
        ax.legend(title=None, fontsize=9)
        # T0 itself along the top.
        top = ax.secondary_xaxis("top", functions=(_thousand_over, _thousand_over))
        top.set_xlabel("T0 (K)")
    else:
        ax.text(0.5, 0.5, "no case ignited", ha="center", va="center", transform=ax.transAxes)
    failed = sum(r["status"] != "ok" for r in results)
    note = f" ({failed} of {len(results)} cases failed: see sweep.csv)" if failed else ""
    ax.set_title(f"Ignition delay: {_title(config)}{note}", fontsize=10, pad=12)
    save(fig, "ignition-delay", written)


def plot_sensitivity_map(plt, config, results, written):
    groups = _groups(results)
    leaders = {}
    for r in results:
        for e in ((r["summary"] or {}).get("sensitivities") or [])[:TOP]:
            leaders.setdefault(e["reaction"], e["equation"])
    reactions = sorted(leaders)
    n = len(groups)
    cols = 2 if n == 4 else min(n, 3)  # four panels as 2 x 2, one row per phi
    rows = (n + cols - 1) // cols
    fig, axes = plt.subplots(rows, cols, figsize=(4.2 * cols + 0.5, 3.4 * rows + 0.6),
                             squeeze=False, sharey=True)
    cmap = plt.get_cmap("tab10" if len(reactions) <= 10 else "tab20")
    colours = {k: cmap(i % cmap.N) for i, k in enumerate(reactions)}
    handles = {}
    for ax, ((P, phi), group) in zip(axes.flat, groups.items()):
        for k in reactions:
            pts = []
            for r in group:
                table = (r["summary"] or {}).get("sensitivities")
                if table:
                    S = {e["reaction"]: e["S"] for e in table}.get(k)
                    if S is not None:
                        pts.append((r["T0_K"], S))
            if pts:
                x, y = zip(*pts)
                (line,) = ax.plot(x, y, "o-", ms=3.5, color=colours[k])
                handles[k] = line
        ax.axhline(0.0, color="0.5", lw=0.8)
        ax.set_title(_group_label(P, phi), fontsize=10)
        ax.set_xlabel("T0 (K)")
        ax.grid(True, alpha=0.3)
    for ax in axes[:, 0]:
        ax.set_ylabel("S_k = d ln τ / d ln k")
    for ax in list(axes.flat)[n:]:
        ax.set_visible(False)
    if handles:
        fig.legend([handles[k] for k in reactions if k in handles],
                   [f"{k}: {leaders[k]}" for k in reactions if k in handles],
                   loc="upper left", bbox_to_anchor=(1.0, 0.95), fontsize=8,
                   title=f"reactions in a top {TOP}", title_fontsize=9, frameon=False)
    else:
        axes.flat[0].text(0.5, 0.5, "no case has sensitivities", ha="center", va="center",
                          transform=axes.flat[0].transAxes)
    fig.suptitle(f"Sensitivity of the ignition delay: {_title(config)}", fontsize=10)
    fig.tight_layout()
    save(fig, "sensitivity-map", written)


FIGURES = {"ignition-delay": plot_delays, "sensitivity-map": plot_sensitivity_map}


def gather(config_path, figure=None):
    """Writes sweep.csv, or with figure one of the figures (their rules run side by side)."""
    with open(config_path, encoding="utf-8") as f:
        config = json.load(f)
    results = _read_results(config)
    if figure is None:
        write_csv("sweep.csv", config, results)
        return 0
    FIGURES[figure](pyplot(), config, results, [])
    return 0


# ---------------------------------------------------------------------------------------
# The command


USAGE = """usage: tausens-sweep SWEEP.yaml [--cores N] [--dry-run] [--output DIR] [--tausens PATH]
                     [-- SNAKEMAKE-OPTIONS...]

Runs tausens for every case of the sweep file with Snakemake, in DIR (default: the sweep
file's `output` key, or its name without .yaml, beside it), and gathers sweep.csv and the
figures there. --cores N: local cores (default: all). Options after "--" go to Snakemake
as they are, e.g. "-- --executor slurm --jobs 50" for a Slurm cluster. See README.md.
"""


def _parse_command_line(argv):
    opts = {"cores": None, "dry_run": False, "output": None, "tausens": None, "extra": []}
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
        if a in ("--cores", "--output", "--tausens"):
            if i + 1 >= len(argv):
                raise UsageError(f"{a} needs a value")
            value = argv[i + 1]
            if a == "--cores":
                if not value.isdigit() or int(value) < 1:
                    raise UsageError(f"--cores needs a whole number of at least 1, not {value!r}")
                value = int(value)
            opts[a[2:]] = value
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
    if argv[:1] == ["run-case"] and len(argv) == 3:
        return run_case(argv[1], argv[2])
    if argv[:1] == ["gather"] and len(argv) == 2:
        return gather(argv[1])
    if argv[:1] == ["figure"] and len(argv) == 3 and argv[1] in FIGURES:
        try:
            return gather(argv[2], argv[1])
        except FigureError as e:
            print(f"tausens-sweep: {e}", file=sys.stderr)
            return 2
    try:
        path, opts = _parse_command_line(argv)
        import importlib.util
        for module in ("yaml", "snakemake"):
            if importlib.util.find_spec(module) is None:
                raise SweepError(f"{module} is not installed (deps/bootstrap.sh installs it)")
        sweep, checker = read_sweep(path)
        tausens = find_tausens(opts["tausens"])
        out, case_list, failed = prepare(path, sweep, checker, tausens, opts["output"])
    except SweepError as e:
        print(f"tausens-sweep: {e}", file=sys.stderr)
        if isinstance(e, UsageError):
            print(USAGE, end="", file=sys.stderr)
        return 2
    print(f"tausens-sweep: {len(case_list)} cases in {out}", flush=True)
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
    opts["dry_run"] = opts["dry_run"] or any(a in ("-n", "--dry-run", "--dryrun")
                                              for a in opts["extra"])
    try:
        status = subprocess.run(cmd, cwd=out, stdin=subprocess.DEVNULL).returncode
    except KeyboardInterrupt:
        # Snakemake got the interrupt too and stops its jobs; a run again resumes.
        print("tausens-sweep: interrupted; run it again to go on", file=sys.stderr)
        return 130
    if status != 0:
        print(f"tausens-sweep: Snakemake ended with status {status}", file=sys.stderr)
        return 1
    if opts["dry_run"]:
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
                      for n in ["sweep.csv"] + figure_names(sweep["sensitivities"])))
    return 0


def _mtime(out, name):
    try:
        return os.stat(os.path.join(out, "cases", name, "result.json")).st_mtime_ns
    except OSError:
        return None


if __name__ == "__main__":
    sys.exit(main())
