"""ChemKED data sets as the points a validation runs: each file read and checked with pyked
(schema, units through pint, uncertainties), each point's facility, ignition definition,
composition, measured delay and its uncertainty."""
import dataclasses
import math
import os
import warnings



class DataError(Exception):
    """A data file that cannot be used: the message names the file and what is wrong."""


@dataclasses.dataclass
class Point:
    file: str
    index: int                   # 0-based within its file
    doi: str
    apparatus: str               # "shock tube", "rapid compression machine", ...
    T_K: float                   # the state the run starts from
    P_atm: float
    phi: float | None
    composition: dict            # ChemKED species name -> amount
    composition_kind: str        # "mole fraction", "mass fraction", "mole percent"
    inchi: dict                  # ChemKED species name -> InChI (or None)
    target: str                  # ignition-type target as given
    type: str                    # ignition-type type as given
    tau_exp_s: float
    sigma_stated: float | None   # relative (ln-space) uncertainty given with the delay
    pressure_rise_per_s: float | None = None
    compression_time_s: float | None = None
    volume_history: list | None = None   # [(t s, V), ...]
    model: str = ""              # what the run imposes (see facility())
    refused: str = ""            # why no run is possible, "" if one is

    @property
    def dataset(self):
        return self.file


def find_files(paths):
    """The ChemKED files among paths (files as given, folders searched recursively for .yaml
    and .yml), sorted within each folder; a path that does not exist is an error."""
    found = []
    for p in paths:
        p = os.fspath(p)
        if os.path.isdir(p):
            inside = []
            for root, dirs, files in os.walk(p):
                dirs.sort()
                inside += [os.path.join(root, f) for f in files
                           if f.lower().endswith((".yaml", ".yml"))]
            if not inside:
                raise DataError(f"{p}: no .yaml or .yml file in this folder")
            found += sorted(inside)
        elif os.path.isfile(p):
            found.append(p)
        else:
            raise DataError(f"{p}: no such file or folder")
    return list(dict.fromkeys(found))


def _pyked():
    try:
        from pyked import chemked
    except ImportError as e:
        raise DataError(f"cannot read ChemKED files: the package pyked is missing ({e}); "
                        "deps/bootstrap.sh installs it") from None
    return chemked


def _in(q, unit):
    """A quantity's value in unit, its uncertainty (if any) dropped."""
    m = q.to(unit).magnitude if unit else getattr(q, "magnitude", q)
    return float(getattr(m, "nominal_value", m))


def _seconds(q):
    return _in(q, "second")


def _relative_uncertainty(q):
    """The delay's uncertainty as a relative one (its sigma in ln tau), None if not stated."""
    err = getattr(q, "error", None)
    if err is None:
        return None
    value = float(q.value.to("second").magnitude)
    e = float(err.to("second").magnitude)
    return e / value if value > 0 and e > 0 else None


def _raw_points(path):
    """The file's data points as plain YAML, for the keys pyked does not carry over (an old
    file's compression-time beside the point's state)."""
    import yaml
    with open(path, encoding="utf-8") as f:
        return (yaml.safe_load(f) or {}).get("datapoints") or []


def _quantity(chemked, text):
    """A ChemKED value ['32.0 ms', ...] as seconds, through pyked's unit registry."""
    from pyked.validation import Q_
    return float(Q_(text[0] if isinstance(text, list) else text).to("second").magnitude)


def _leaves(node, where):
    """The messages in a schema error's nested dicts and lists, each with the keys above it
    (list positions and the schema's own rule names left out)."""
    if isinstance(node, dict):
        for k, v in node.items():
            named = isinstance(k, str) and not k.startswith(("oneof", "anyof"))
            yield from _leaves(v, where + [k] if named else where)
    elif isinstance(node, (list, tuple)):
        for v in node:
            yield from _leaves(v, where)
    elif node not in ("none or more than one rule validate", "no definitions validate"):
        yield ": ".join([*where, str(node)])


def _schema_text(error):
    """pyked's message: a schema error's dict as its distinct leaves, one per clause."""
    import ast
    text = " ".join(str(error).split())
    start = text.find("{")
    if start >= 0:
        try:
            tree = ast.literal_eval(text[start:])
        except (ValueError, SyntaxError):
            return text
        leaves = list(dict.fromkeys(_leaves(tree, [])))
        if leaves:
            return (text[:start].strip() + " " if text[:start].strip() else "") + \
                "; ".join(leaves)
    return text


def read_file(path):
    """The points of one ChemKED file; DataError with the file named for whatever pyked's
    checks or these find wrong."""
    chemked = _pyked()
    import yaml  # pyked's own dependency, as the tables it reads
    try:
        with warnings.catch_warnings():
            # Without a network pyked says that it did not look the DOI and ORCIDs up.
            warnings.simplefilter("ignore")
            data = chemked.ChemKED(yaml_file=path)
    except OSError as e:
        raise DataError(f"{path}: cannot be read: {e.strerror}") from None
    except yaml.YAMLError as e:
        raise DataError(f"{path}: not a YAML file: {str(e).splitlines()[0]}") from None
    except Exception as e:  # pyked reports schema and unit errors as several types
        raise DataError(f"{path}: not a valid ChemKED file: {_schema_text(e)}") from None
    if data.experiment_type != "ignition delay":
        raise DataError(f"{path}: experiment-type is {data.experiment_type!r}, "
                        "not 'ignition delay'")
    raw = _raw_points(path)
    points = []
    for i, dp in enumerate(data.datapoints):
        where = f"{path}: data point {i + 1}"
        comp = {name: _in(c.amount, None) for name, c in dp.composition.items()}
        kind = dp.composition_type
        total = sum(comp.values())
        expected = {"mole fraction": 1.0, "mass fraction": 1.0, "mole percent": 100.0}.get(kind)
        if expected is None:
            raise DataError(f"{where}: composition kind {kind!r} is not mole fraction, "
                            "mass fraction or mole percent")
        if any(v < 0 or not math.isfinite(v) for v in comp.values()) or \
                abs(total - expected) > 1e-2 * expected:
            raise DataError(f"{where}: the {kind}s of the composition sum to {total:g}, "
                            f"not {expected:g}")
        ign = dp.ignition_type or {}
        q = dp.ignition_delay
        tau = _seconds(q)
        if not tau > 0:
            raise DataError(f"{where}: ignition-delay {tau:g} s is not positive")
        p = Point(file=path, index=i, doi=data.reference.doi or "",
                  apparatus=data.apparatus.kind,
                  T_K=_in(dp.temperature, "kelvin"), P_atm=_in(dp.pressure, "atm"),
                  phi=None if dp.equivalence_ratio is None else _in(dp.equivalence_ratio, None),
                  composition=comp, composition_kind=kind,
                  inchi={n: c.InChI for n, c in dp.composition.items()},
                  target=str(ign.get("target", "")), type=str(ign.get("type", "")),
                  tau_exp_s=tau, sigma_stated=_relative_uncertainty(q))
        if dp.pressure_rise is not None:
            p.pressure_rise_per_s = _in(dp.pressure_rise, "1/second")
        rcm = dp.rcm_data
        if rcm is not None and rcm.compression_time is not None:
            p.compression_time_s = _seconds(rcm.compression_time)
        elif i < len(raw) and isinstance(raw[i], dict) and "compression-time" in raw[i]:
            try:
                p.compression_time_s = _quantity(chemked, raw[i]["compression-time"])
            except Exception as e:
                raise DataError(f"{where}: compression-time: {e}") from None
        if dp.volume_history is not None:
            t = [_seconds(x) for x in dp.volume_history.time]
            v = [_in(x, None) for x in dp.volume_history.volume]
            bad = next((k for k in range(len(t))
                        if not (math.isfinite(t[k]) and math.isfinite(v[k]) and v[k] > 0)
                        or (k and t[k] <= t[k - 1])), None)
            if len(t) < 2 or bad is not None:
                row = "fewer than two rows" if len(t) < 2 else \
                    f"row {bad + 1} (time {t[bad]:g} s, volume {v[bad]:g})"
                raise DataError(f"{where}: volume-history: {row}: times must increase and "
                                "volumes be positive")
            p.volume_history = list(zip(t, v))
        points.append(p)
    if not points:
        raise DataError(f"{path}: no data points")
    return points


def read(paths):
    """The points of every file found in paths, and the files' list; the first file that
    cannot be used ends the reading with its message (all files' messages in one)."""
    files = find_files(paths)
    points, errors = [], []
    for f in files:
        try:
            points += read_file(f)
        except DataError as e:
            errors.append(str(e))
    if errors:
        raise DataError("\n".join(errors))
    return points, files
