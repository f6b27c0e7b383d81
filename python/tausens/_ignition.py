"""tausens.ignition: one run of the command line's core from Python."""

import collections.abc
import inspect
import os
import sys
import warnings

from ._extension import _core
from ._errors import (CanteraWarning, DirectoryBusyError, InputError, OutputError,
                      SolverError)
from ._result import IgnitionResult

ONE_ATMOSPHERE = _core.one_atmosphere  # Pa

# The command line's exit statuses that are errors here (doc/exit-statuses.md).
_STATUS = _core.exit_statuses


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
    if mechanism is None or not hasattr(mechanism, "species_names"):
        raise InputError("Error: mechanism must be a mechanism file (a path, or a name on "
                         f"Cantera's data path such as 'gri30.yaml') or a cantera.Solution, not "
                         f"{mechanism!r}")
    source = getattr(mechanism, "source", None)
    if not source:
        raise InputError("Error: the cantera.Solution has no source file to read the "
                         "mechanism from")
    T = mechanism.T if T is None else T
    P_Pa = mechanism.P if P_atm is None else None
    if X is None and not mixture_given:
        X = {name: x for name, x in zip(mechanism.species_names, mechanism.X) if x > 0.0}
    return source, T, P_Pa, X


_DEFAULTS = _core.defaults()  # every keyword's default, as the command line's


def ignition(mechanism, T=None, P_atm=None, X=None, *, phi=None, fuel=None, oxidizer=None,
             time=_DEFAULTS["time"], constant_volume=_DEFAULTS["constant_volume"],
             pressure_history=None, sensitivities=_DEFAULTS["sensitivities"],
             species_sensitivities=_DEFAULTS["species_sensitivities"],
             grid_every=_DEFAULTS["grid_every"], thermo=_DEFAULTS["thermo"],
             density_top=_DEFAULTS["density_top"], species_top=_DEFAULTS["species_top"],
             force=_DEFAULTS["force"],
             method=_DEFAULTS["method"], error_estimate=_DEFAULTS["error_estimate"],
             linear_solver=_DEFAULTS["linear_solver"], bvp_budget=_DEFAULTS["bvp_budget"],
             ignition=_DEFAULTS["ignition"], proxy=_DEFAULTS["proxy"], pressure_rise=None,
             volume_history=None, eoc=None, uncertainty=_DEFAULTS["uncertainty"],
             atol=_DEFAULTS["atol"],
             rtol=_DEFAULTS["rtol"], ftol=_DEFAULTS["ftol"], output_dir=None, verbose=False):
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
    time         end time of the integration, s (-t; a pressure history's last time with one)
    constant_volume      constant volume instead of constant pressure (-v)
    pressure_history     imposed pressure (-d): an (n, 3) array, a DataFrame or rows of time
                 (s), pressure (atm), dP/dt (atm/s), as the rows of dPdt.dat
    sensitivities        the boundary value solve and the reaction sensitivities (-s)
    species_sensitivities  also those of T and the mass fractions (-S)
    grid_every   solver steps between grid samples of the boundary value problem (-g)
    thermo       sensitivities to the enthalpies of formation (--thermo)
    density_top  reactions in the sensitivity density (--density-top; 0 for all)
    species_top  reactions of the species sensitivities, the largest |S_k| first
                 (--species-top; 0 for all)
    force        run a T or P outside the plausible ranges (--force)
    method       how the sensitivities are computed (--method): 'bvp' (the boundary value
                 problem) or 'adjoint' (the adjoint of the time integration)
    error_estimate  'auto' (an estimate of every S_k's error) or 'none' (--error-estimate)
    linear_solver   'auto', 'dense', 'sparse' or 'gmres' (--linear-solver)
    bvp_budget   the boundary value solve, its retries and its error estimate stop after this
                 many times the ignition run's processor time (--bvp-budget); with method left
                 out the adjoint then gives the sensitivities
    ignition     the delay's definition (--ignition): 'T-threshold', 'T-rise:DT', 'max-dTdt',
                 'max-dPdt', 'max:X', 'max-slope:X', 'half-max:X', 'first-stage',
                 'extrapolated:Q'; its delay is the result's definition_delay
    proxy        the ground state to follow when the mechanism lacks an excited state the
                 definition names (--proxy)
    uncertainty  a CSV file of the rate constants' uncertainties (--uncertainty; with
                 sensitivities=True): the delay's first-order uncertainty and each rate's share
                 of it, the result's uncertainty
    pressure_rise  a shock tube's steady pressure rise R, 1/s: P(t) = P (1 + R t) imposed
                 (--pressure-rise)
    volume_history a rapid compression machine's volume history: a file of rows of time (s)
                 and volume (any unit) (--volume-history); without time its last time ends
                 the run
    eoc          with volume_history, the end of compression, s (--eoc; the time of the
                 smallest volume when left out)
    atol, rtol, ftol  the tolerances of -a, -r and -f
    output_dir   a directory to write the command line's files to (-o; created if missing,
                 locked for the run); None writes nothing to disk
    verbose      print what the command line prints on standard output, after the run

    The defaults are the command line's. Returns an IgnitionResult. Raises InputError with the
    command line's message (naming these keywords) for inputs it rejects, SolverError when a
    solve fails (its `result` holds what was found before), OutputError and
    DirectoryBusyError for output_dir. Cantera's warnings are issued as tausens.CanteraWarning.
    """
    given = dict(locals())
    request = _core.RunRequest()
    mixture_given = phi is not None or fuel is not None or oxidizer is not None
    P_Pa = None
    if mechanism is None or not isinstance(mechanism, (str, os.PathLike)):
        mechanism, T, P_Pa, X = _from_solution(mechanism, T, P_atm, X, mixture_given)
        if pressure_history is not None:
            P_Pa = None  # the history's first pressure
        elif P_Pa is not None:
            P_atm = P_Pa / ONE_ATMOSPHERE
    if T is None or (P_atm is None and pressure_history is None):
        raise InputError("Error: the initial temperature T (K) and pressure P_atm (atm) are "
                         "needed")
    if X is None and not mixture_given:
        raise InputError("Error: the composition is needed: X, or phi with fuel and oxidizer")
    if pressure_history is not None:
        rows = _history_rows(pressure_history)
        if rows and P_atm is not None and float(P_atm) != rows[0][1]:
            raise InputError(f"Error: P_atm ({P_atm!r} atm) is not the pressure history's first "
                             f"pressure ({rows[0][1]!r} atm): leave it out")
        P_atm, P_Pa = (rows[0][1] if rows else 1.0), None
        request.set_pressure_history(rows)
    if output_dir is not None:
        output_dir = os.fspath(output_dir)
        output_dir = os.path.abspath(output_dir) if output_dir else output_dir
    if isinstance(uncertainty, os.PathLike):
        uncertainty = os.fspath(uncertainty)
    if volume_history is not None:
        volume_history = os.path.abspath(os.fspath(volume_history))
    given.update(mechanism=os.fspath(mechanism), T=T, P_atm=P_atm, output_dir=output_dir,
                 volume_history=volume_history, uncertainty=uncertainty,
                 X=_composition(X) if X is not None else None,
                 fuel=_composition(fuel) if fuel is not None else None,
                 oxidizer=_composition(oxidizer) if oxidizer is not None else None)
    for keyword in _DEFAULTS:
        value = given.get(keyword)
        # A keyword left out is an option not given, as on the command line.
        if keyword == "pressure_history" or value is None or value is _left_out(keyword):
            continue
        try:
            request.set(keyword, value)
        except ValueError as error:
            raise InputError(str(error)) from None
    if P_Pa is not None:
        request.options.P = float(P_Pa)  # a Solution's own pressure, as it is
    return _outcome(_core.run(request), output_dir, verbose)


def _left_out(keyword):
    """The value a keyword of ignition has when it is not given."""
    parameter = inspect.signature(ignition).parameters.get(keyword)
    return None if parameter is None else parameter.default


def _message(outcome, fallback):
    """What the command line says on standard error (else its last line of output)."""
    lines = outcome["out"].strip().splitlines()
    return outcome["err"].strip() or (lines[-1] if lines else fallback)


def _outcome(outcome, output_dir, verbose):
    if verbose:
        sys.stdout.write(outcome["out"])
    for text in outcome["warnings"]:
        warnings.warn(text.rstrip("\n"), CanteraWarning, stacklevel=3)
    status = outcome["status"] & 0xFF
    if status == _STATUS["rejected"]:
        raise InputError(_message(outcome, "Error: the inputs were rejected"))
    if status == _STATUS["directory_busy"]:
        raise DirectoryBusyError(_message(outcome, "Error: the output directory is busy"))
    # With output_dir: the files as the run left them, read while it held the directory.
    files = _Files(outcome["files"])
    result = IgnitionResult(files, outcome["out"], outcome["err"])
    if status == _STATUS["output_failed"]:
        raise OutputError(_message(outcome, "Error: an output file could not be written"))
    if status == _STATUS["memory_shortfall"]:
        raise SolverError(_message(outcome, "Error: not enough memory for the run"), result)
    _check_solves(result, outcome)
    return result


# The outcomes of a solve that ran and failed: errors. The others (no heat release, no
# ignition before the end time, a boundary value problem that cannot be posed) are the
# result's outcome.
_SOLVER_FAILURES = ("integration-failed", "bvp-failed", "adjoint-failed",
                    "sensitivities-failed")


def _check_solves(result, outcome):
    if result.outcome in _SOLVER_FAILURES:
        raise SolverError(_message(outcome, f"Error: {result.outcome_message}"), result)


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

