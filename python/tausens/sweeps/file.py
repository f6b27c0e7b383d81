"""The sweep file of tausens-sweep: the YAML read and checked (every fault named with its key
and line), and the cases it stands for, each with its tausens arguments."""
import math
import os
import re

from .inputs import case_inputs, command_line, common_inputs

KEYS = ("mechanism", "composition", "fuel", "oxidizer", "phi", "T0", "P", "time",
        "constant_volume", "sensitivities", "species_sensitivities", "thermo", "method",
        "grid_every", "grid", "tolerances", "force", "output", "cases_per_job")
# tausens's --method: how -s finds the sensitivities.
METHODS = ("bvp", "adjoint")
# Cases run by one cluster job (Snakemake's group jobs), so that short cases do not flood a
# scheduler with jobs of a second; local runs are not grouped.
DEFAULT_CASES_PER_JOB = 10
TOLERANCES = {"atol": "-a", "rtol": "-r", "ftol": "-f"}
DEFAULT_TIME = 10.0  # tausens's own -t
ONE_ATMOSPHERE_PA = 101325.0
# A P in atm whose value read as Pa is at least this many atm is suggested as meant.
LEAST_SUGGESTED_ATM = 0.1


# The most cases a sweep may have unless its caller raises the bound (tausens-sweep's
# --max-cases, tausens.sweep's max_cases): a larger one is refused before anything is written
# or expanded.
MAX_CASES = 100000

# As for a mechanism file in tausens: the YAML aliases of a sweep file may stand for at most
# this many nodes, so that a small file of nested aliases cannot expand into gigabytes.
MAX_ALIAS_NODES = 100000


class SweepError(Exception):
    """A bad sweep file or command line: the message names the key (and line)."""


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
            if node is not None and _alias_nodes(node) > MAX_ALIAS_NODES:
                raise SweepError(f"{path}: its YAML aliases stand for more than "
                                 f"{MAX_ALIAS_NODES} nodes, which reading it would copy out "
                                 "one by one")
            data = loader.construct_document(node) if node is not None else None
        finally:
            loader.dispose()
    except RecursionError:
        raise SweepError(f"{path}: not valid YAML: nested too deeply")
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


def _alias_nodes(root):
    """The nodes the aliases of a composed document stand for, counted as if copied out;
    a recursive alias counts as more than any bound."""
    import yaml
    size, first_seen = {}, set()
    aliases = 0

    def expanded(n):
        # Each node's children are visited once, so nested aliases cost no more than the file.
        if id(n) in size:
            if size[id(n)] is None:  # still being counted: an alias of an enclosing node
                raise _Recursive
            return size[id(n)]
        size[id(n)] = None
        total = 1
        children = (n.value if isinstance(n, yaml.SequenceNode) else
                    [c for kv in n.value for c in kv] if isinstance(n, yaml.MappingNode) else [])
        for child in children:
            total = min(total + count(child), MAX_ALIAS_NODES + 1)
        size[id(n)] = total
        return total

    def count(n):
        nonlocal aliases
        if id(n) in first_seen:
            aliases = min(aliases + expanded(n), MAX_ALIAS_NODES + 1)
            return expanded(n)
        first_seen.add(id(n))
        return expanded(n)

    try:
        count(root)
    except _Recursive:
        return MAX_ALIAS_NODES + 1
    return aliases


class _Recursive(Exception):
    pass


class _Checker:
    """Checks values and names the key and line of a fault. `limits` is the ranges tausens
    accepts (tausens_limits.binary_limits, keyed as its JSON), or None to leave them to the
    runs."""

    def __init__(self, path, data, lines, limits=None, max_cases=MAX_CASES, raise_bound=""):
        self.path, self.data, self.lines, self.limits = path, data, lines, limits
        self.max_cases, self.raise_bound = max_cases, raise_bound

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
            if steps > self.max_cases:
                self.fail(key + ("steps",), f"{steps} steps, more than the {self.max_cases} cases "
                                            f"a sweep may have{self.raise_bound}")
            if steps == 1:
                if lo != hi:
                    self.fail(key + ("steps",), "one step needs from equal to to")
                return [lo]
            if lo == hi:
                self.fail(key, f"a range of {steps} steps needs from and to apart "
                               f"(both are {lo:g})")
            out = [float(f"{lo + i * (hi - lo) / (steps - 1):.12g}") for i in range(steps)]
            self._distinct(key, out, "values of the range coincide to 12 digits "
                                     "(fewer steps, or from and to further apart)")
            return out
        items = value if isinstance(value, list) else [value]
        if not items:
            self.fail(key, "expected at least one value")
        out = [self.number(key, v) for v in items]
        self._distinct(key, out, "a value appears twice")
        return out

    def _distinct(self, key, values, message):
        # Two equal values would be one case twice: one directory, two Snakemake jobs.
        if len(set(values)) != len(values):
            self.fail(key, message)

    def whole(self, key, value, what):
        if not isinstance(value, int) or isinstance(value, bool) or value < 1:
            self.fail(key, f"expected {what} of at least 1, got {value!r}")
        return value

    def within(self, key, value, name):
        """A positive number within tausens's range `name` (a key of its --limits)."""
        v = self.number(key, value)
        if self.limits is not None:
            lo, hi = self.limits[name]
            if not lo <= v <= hi:
                self.fail(key, f"expected {lo:g} to {hi:g} (the range tausens accepts), "
                               f"got {v:g}")
        return v

    def forced(self, name, force):
        """Whether force: true lifts tausens's range `name` (its --limits "forced")."""
        return self.limits is None or force and name in self.limits.get("forced", ())

    def temperatures(self, key, values, mechanism, force):
        """T0 within the range every species' thermodynamic data cover, as tausens -T."""
        if self.forced("T0_K", force) or self.limits.get("T0_K") is None:
            return values
        lo, hi = self.limits["T0_K"]
        for v in values:
            if lo > hi:
                self.fail(key, f"the thermodynamic data of the species of '{mechanism}' share "
                               f"no temperature: the highest of their lower limits, {lo:g} K, "
                               f"is above the lowest of their upper limits, {hi:g} K; "
                               "force: true runs anyway")
            if not lo <= v <= hi:
                self.fail(key, f"T0 is in K; {v:g} K is outside {lo:g} K to {hi:g} K, where "
                               f"the thermodynamic data of every species of '{mechanism}' are "
                               "valid: give temperatures in that range, or force: true to run "
                               "with the data extrapolated")
        return values

    def pressures(self, key, values, force):
        """P at most the largest tausens -P takes without --force, as tausens says it."""
        if self.forced("P_atm", force):
            return values
        hi = self.limits["P_atm"][1]
        for v in values:
            if v > hi:
                meant = v / ONE_ATMOSPHERE_PA
                hint = (f" Did you mean {meant:.4g} atm ({v:g} Pa)?"
                        if LEAST_SUGGESTED_ATM <= meant <= hi else "")
                self.fail(key, f"P is in atm; {v:g} atm is {v * ONE_ATMOSPHERE_PA:.3g} Pa, above "
                               f"the {hi:g} atm accepted without force: true.{hint}")
        return values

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
        return c.within("time", value, "t1_s")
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
            "max": c.within(("time", "max"), value.get("max", DEFAULT_TIME), "t1_s")}


def read_sweep(path, limits_of=None, max_cases=MAX_CASES, raise_bound=""):
    """The sweep file, checked: a dict of plain values, and the checker that knows its lines.
    limits_of(mechanism) gives tausens's ranges for the file's mechanism (raising
    limits.LimitsError when it cannot); without it the ranges are left to the runs. A sweep of
    more than max_cases cases is refused, the message ending with raise_bound (how the caller
    raises the bound)."""
    data, lines = _load_yaml(path)
    c = _Checker(path, data, lines, max_cases=max_cases, raise_bound=raise_bound)
    if not isinstance(data, dict):
        raise SweepError(f"{path}: expected a mapping of keys such as mechanism, T0 and P")
    for key in data:
        if key not in KEYS:
            c.fail(str(key), f"unknown key (known keys: {', '.join(KEYS)})")
    for key in ("mechanism", "T0", "P"):
        if key not in data:
            raise SweepError(f"{path}: {key}: missing (a sweep needs mechanism, T0 and P)")
    sweep = {"mechanism": c.text("mechanism", data["mechanism"])}
    if limits_of is not None:
        from .limits import LimitsError
        try:
            c.limits = limits_of(sweep["mechanism"])
        except LimitsError as e:
            c.fail("mechanism", f"tausens cannot use it: {e}")
    sweep["force"] = c.flag("force", data.get("force", False))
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
    sweep["T0"] = c.temperatures(("T0",), c.values(("T0",), data["T0"]), sweep["mechanism"],
                                 sweep["force"])
    sweep["P"] = c.pressures(("P",), c.values(("P",), data["P"]), sweep["force"])
    n = case_count(sweep)
    if n > max_cases:
        raise SweepError(f"{path}: {n} cases, more than the {max_cases} a sweep may have"
                         f"{raise_bound}")
    if "time" in data:
        sweep["time"] = read_time(c, data["time"])
    sweep["constant_volume"] = c.flag("constant_volume", data.get("constant_volume", False))
    sweep["sensitivities"] = c.flag("sensitivities", data.get("sensitivities", False))
    # What -s adds to, or how it runs: nothing without it.
    for key in ("species_sensitivities", "thermo", "method"):
        if key in data and not sweep["sensitivities"]:
            c.fail(key, "needs sensitivities: true (-s)")
    for key in ("species_sensitivities", "thermo"):
        sweep[key] = c.flag(key, data.get(key, False))
    if "method" in data:
        if data["method"] not in METHODS:
            c.fail("method", f"expected {' or '.join(METHODS)}, got {data['method']!r}")
        if data["method"] == "adjoint" and sweep["species_sensitivities"]:
            c.fail("method", "adjoint gives no species sensitivities: "
                             "species_sensitivities needs bvp")
        sweep["method"] = data["method"]
    # grid is the older name of grid_every (-g).
    if "grid" in data and "grid_every" in data:
        c.fail("grid", "grid and grid_every are one key (grid_every): give one")
    for key in ("grid_every", "grid"):
        if key in data:
            sweep["grid"] = c.whole(key, data[key], "a whole number of solver steps")
    sweep["cases_per_job"] = c.whole("cases_per_job",
                                     data.get("cases_per_job", DEFAULT_CASES_PER_JOB),
                                     "a whole number of cases")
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


def mechanism_argument(sweep_path, mechanism):
    """-m of the cases: a mechanism beside the sweep file as an absolute path (found from the
    case directories too), otherwise the name as it is (Cantera's data directory)."""
    local = os.path.join(os.path.dirname(os.path.abspath(sweep_path)), mechanism)
    if not os.path.isabs(mechanism) and os.path.isfile(local):
        return os.path.abspath(local)
    return mechanism


def case_count(sweep):
    return len(sweep.get("phi", [None])) * len(sweep["P"]) * len(sweep["T0"])


def number_text(v):
    """The shortest text of a float, without a trailing .0: 1000, 0.5, 1e-05."""
    t = repr(float(v))
    return t[:-2] if t.endswith(".0") else t


def cases(sweep, mechanism):
    """Every case: its name, conditions and run inputs (inputs.py), and its command line's
    words (args), in sweep order; with a time of {factor, max}, the factor and the estimate
    run's end time."""
    common = common_inputs(sweep, mechanism)
    time = sweep.get("time")
    out = []
    for phi in sweep.get("phi", [None]):
        for P in sweep["P"]:
            for T0 in sweep["T0"]:
                name = f"T{number_text(T0)}K_P{number_text(P)}atm"
                if phi is not None:
                    name += f"_phi{number_text(phi)}"
                inputs = case_inputs(common, T0, P, phi)
                case = {"name": name, "T0_K": T0, "P_atm": P, "phi": phi, "inputs": inputs,
                        "args": command_line(inputs)}
                if isinstance(time, dict):
                    case["time_factor"] = time["factor"]
                    case["estimate_time_s"] = time["max"]
                out.append(case)
    return out
