"""tausens.ignition: one run of the command line's core from Python."""

import collections.abc
import math
import os
import sys
import warnings

from ._extension import _core
from ._errors import (CanteraWarning, DirectoryBusyError, InputError, OutputError,
                      SolverError)
from ._result import IgnitionResult
from ._terms import python_terms

ONE_ATMOSPHERE = _core.one_atmosphere  # Pa
METHODS = ("bvp", "adjoint")

# The command line's exit statuses that are errors here (doc/exit-statuses.md).
_REJECTED, _MEMORY_SHORTFALL, _OUTPUT_FAILED, _DIRECTORY_BUSY = 255, 1, 74, 75


def _composition(X):
    """Species:amount pairs as the command line's -c takes them: a string as it is, a mapping
    with each amount written so that it reads back as the same number."""
    if isinstance(X, str):
        return X
    try:
        items = X.items()
    except AttributeError:
        raise TypeError("X must be a string of species:amount pairs or a mapping of species "
                        f"to amounts, not {type(X).__name__}") from None
    return ",".join(f"{name}:{float(amount)!r}" for name, amount in items)


def _history_rows(history):
    """An (n, 3) array, a DataFrame or rows of (time s, pressure atm, rate atm/s)."""
    values = getattr(history, "values", history)  # a DataFrame's first three columns
    rows = []
    for row in values:
        row = list(row)
        if len(row) != 3:
            raise InputError("Error: the pressure history must have three columns: time (s), "
                             f"pressure (atm), dP/dt (atm/s); a row has {len(row)}")
        rows.append(tuple(float(v) for v in row))
    return rows


def _from_solution(mechanism, T, P_atm, X, mixture_given):
    """A cantera.Solution stands for its source file and, unless given, its state: its
    pressure in Pa as it is (None when P_atm is given)."""
    source = getattr(mechanism, "source", None)
    if not source:
        raise InputError("Error: the cantera.Solution has no source file to read the "
                         "mechanism from")
    T = mechanism.T if T is None else T
    P_Pa = mechanism.P if P_atm is None else None
    if X is None and not mixture_given:
        X = {name: x for name, x in zip(mechanism.species_names, mechanism.X) if x > 0.0}
    return source, T, P_Pa, X


def ignition(mechanism, T=None, P_atm=None, X=None, *, phi=None, fuel=None, oxidizer=None,
             time=None, constant_volume=False, pressure_history=None, sensitivities=False,
             species_sensitivities=False, grid_every=None, thermo=False, density_top=None,
             force=False, method="bvp", atol=1e-14, rtol=1e-14, ftol=1e-13, output_dir=None,
             verbose=False):
    """The ignition delay of a homogeneous adiabatic reactor, and with sensitivities=True its
    sensitivity to every reaction's rate, as the command line `tausens` computes them.

    mechanism    a mechanism file (a path, or a name on Cantera's data path such as
                 'gri30.yaml'), or a cantera.Solution: its source file, and its T, P and X
                 where they are not given
    T            initial temperature, K (-T)
    P_atm        initial pressure, atm (-P); with a pressure history, its first pressure
                 (leave it out or give that value)
    X            composition: 'H2:1.0,O2:0.5,N2:1.88' or {'H2': 1.0, ...} (-c); or instead
    phi, fuel, oxidizer  the mixture by equivalence ratio (--phi, --fuel, --oxidizer)
    time         end time of the integration, s (-t; default 10 s, or a pressure history's
                 last time)
    constant_volume      constant volume instead of constant pressure (-v)
    pressure_history     imposed pressure (-d): an (n, 3) array, a DataFrame or rows of time
                 (s), pressure (atm), dP/dt (atm/s), as the rows of dPdt.dat
    sensitivities        the boundary value solve and the reaction sensitivities (-s)
    species_sensitivities  also those of T and the mass fractions (-S)
    grid_every   solver steps between grid samples of the boundary value problem (-g; 10)
    thermo       sensitivities to the enthalpies of formation (--thermo)
    density_top  reactions in the sensitivity density (--density-top; 20, 0 for all)
    force        run a T or P outside the plausible ranges (--force)
    method       how the sensitivities are computed (--method): 'bvp' (the boundary value
                 problem) or 'adjoint' (the adjoint of the time integration)
    atol, rtol, ftol  the tolerances of -a, -r and -f
    output_dir   a directory to write the command line's files to (created if missing,
                 locked for the run); None writes nothing to disk
    verbose      print what the command line prints on standard output, after the run

    Returns an IgnitionResult. Raises InputError with the command line's message for inputs
    it rejects, SolverError when a solve fails (its `result` holds what was found before),
    OutputError and DirectoryBusyError for output_dir. Cantera's warnings are issued as
    tausens.CanteraWarning.
    """
    mixture_given = phi is not None or fuel is not None or oxidizer is not None
    P_Pa = None
    if not isinstance(mechanism, (str, os.PathLike)):
        mechanism, T, P_Pa, X = _from_solution(mechanism, T, P_atm, X, mixture_given)
        if pressure_history is not None:
            P_Pa = None  # the history's first pressure
        elif P_Pa is not None:
            P_atm = P_Pa / ONE_ATMOSPHERE
    mechanism = os.fspath(mechanism)
    if method not in METHODS:
        raise InputError(f"Error: method must be one of {', '.join(METHODS)}, not {method!r}")
    if T is None or (P_atm is None and pressure_history is None):
        raise InputError("Error: the initial temperature T (K) and pressure P_atm (atm) are "
                         "needed")
    if X is not None and mixture_given:
        raise InputError("Error: X and phi/fuel/oxidizer are alternatives: give the "
                         "composition one way only")
    if mixture_given and None in (phi, fuel, oxidizer):
        missing = " ".join(n for n, v in (("phi", phi), ("fuel", fuel), ("oxidizer", oxidizer))
                           if v is None)
        raise InputError(f"Error: phi, fuel and oxidizer go together; missing: {missing}")
    if X is None and not mixture_given:
        raise InputError("Error: the composition is needed: X, or phi with fuel and oxidizer")
    mixture = None
    if mixture_given:
        phi = float(phi)
        if not (math.isfinite(phi) and phi > 0.0):
            raise InputError(f"Error: phi must be a positive finite equivalence ratio, not {phi!r}")
        mixture = (phi, _composition(fuel), _composition(oxidizer))
    rows = None
    if pressure_history is not None:
        rows = _history_rows(pressure_history)
        if rows and P_atm is not None and float(P_atm) != rows[0][1]:
            raise InputError(f"Error: P_atm ({P_atm!r} atm) is not the pressure history's first "
                             f"pressure ({rows[0][1]!r} atm): leave it out")
        P_atm = rows[0][1] if rows else 1.0
        P_Pa = None
    if output_dir is not None:
        output_dir = os.path.abspath(os.fspath(output_dir))

    outcome = _core.run(
        mechanism=mechanism, T0=float(T),
        P_Pa=float(P_atm) * ONE_ATMOSPHERE if P_Pa is None else float(P_Pa),
        composition=_composition(X) if X is not None else "", mixture=mixture,
        t1=10.0 if time is None else float(time), constant_volume=bool(constant_volume),
        pressure_history=rows, sensitivities=bool(sensitivities),
        species_sensitivities=bool(species_sensitivities),
        grid_every=10 if grid_every is None else int(grid_every),
        grid_given=grid_every is not None, thermo=bool(thermo),
        density_top=20 if density_top is None else int(density_top),
        density_top_given=density_top is not None, force=bool(force),
        adjoint=method == "adjoint", atol=float(atol),
        rtol=float(rtol),
        ftol=float(ftol), output_dir=output_dir)
    return _outcome(outcome, output_dir, verbose)


def _message(outcome, fallback):
    """What the command line says on standard error (else its last line of output), in the
    terms of this function's keywords."""
    lines = outcome["out"].strip().splitlines()
    return python_terms(outcome["err"].strip() or (lines[-1] if lines else fallback))


def _outcome(outcome, output_dir, verbose):
    if verbose:
        sys.stdout.write(outcome["out"])
    for text in outcome["warnings"]:
        warnings.warn(text.rstrip("\n"), CanteraWarning, stacklevel=3)
    status = outcome["status"] & 0xFF
    if status == _REJECTED:
        raise InputError(_message(outcome, "Error: the inputs were rejected"))
    if status == _DIRECTORY_BUSY:
        raise DirectoryBusyError(_message(outcome, "Error: the output directory is busy"))
    files = _Files(outcome["files"])
    if output_dir is not None:
        files = _read_outputs(output_dir)
    result = IgnitionResult(files, outcome["out"], outcome["err"])
    if status == _OUTPUT_FAILED:
        raise OutputError(_message(outcome, "Error: an output file could not be written"))
    if status == _MEMORY_SHORTFALL:
        raise SolverError(_message(outcome, "Error: not enough memory for the run"), result)
    _check_solves(result, outcome)
    return result


def _check_solves(result, outcome):
    """A solve that ran and failed is an error; one skipped for a reason (no heat release, no
    ignition before the end time) is a note of the result."""
    s = result.summary
    if s is None:
        return
    if s["ignition_delay_s"] is None and s["integration_completed"] is False and \
            s["samples"] is not None:
        raise SolverError(_message(outcome, "Error: the integration failed"), result)
    bvp = s["bvp"]
    if bvp["attempted"] and not bvp["solved"]:
        raise SolverError(_message(outcome, f"Error: the boundary value solve failed "
                                            f"({bvp['failure']})"), result)
    adjoint = s.get("adjoint") or {}
    if adjoint.get("attempted") and not adjoint.get("solved"):
        raise SolverError(_message(outcome, "Error: the adjoint integration failed"), result)
    if (bvp["solved"] or adjoint.get("solved")) and s["inputs"]["sensitivities"] and \
            s["sensitivities"] is None:
        raise SolverError(_message(outcome, "Error: the sensitivities are not numbers"), result)


class _Files(collections.abc.Mapping):
    """The files kept in memory, by name: each decoded when first read (the species report
    can be tens of MB that nobody reads)."""

    def __init__(self, raw):
        self._raw, self._text = raw, {}

    def __getitem__(self, name):
        if name not in self._text:
            self._text[name] = self._raw[name].decode()
        return self._text[name]

    def __iter__(self):
        return iter(self._raw)

    def __len__(self):
        return len(self._raw)


def _read_outputs(directory):
    files = {}
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        if not name.startswith(".") and os.path.isfile(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                files[name] = f.read()
    return files
