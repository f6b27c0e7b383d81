// What the command line asks for: written once by the parser (with the
// pressure history's end time and first pressure under -d), read by every
// later stage, never changed. The defaults live here only.
#pragma once

#include <cmath>
#include <string>

#include "core/ignition_definition.h"

// The trajectory samples' store once held this many, fixed; the points noted
// before sampling starts are still bounded by it (ignition_run.cpp).
constexpr int defaultSampleCapacity = 50000;
// -g unless given: a grid sample every this many solver steps.
constexpr int defaultGridEvery = 10;

// --bvp-budget unless given, and the most it takes.
constexpr double defaultBvpBudget = 30.0;
constexpr double maxBvpBudget = 1e9;

// How -s finds the sensitivities (--method): the boundary value problem
// over the trajectory's samples, or the adjoint of the time integration.
enum class SensitivityMethod { bvp, adjoint };
inline constexpr SensitivityMethod sensitivityMethods[] = {SensitivityMethod::bvp,
                                                           SensitivityMethod::adjoint};

// Its word on the command line and in summary.json.
inline const char* sensitivityMethodName(SensitivityMethod method) {
  return method == SensitivityMethod::adjoint ? "adjoint" : "bvp";
}

// --linear-solver: how the ignition run solves its Newton systems; automatic
// picks by the mechanism's size (reactor/ignition_jacobian.h). gmres: CVODE's
// GMRES on the exact Jacobian's products, preconditioned by the sparse
// solver's KLU factors (reactor/ignition_krylov.h); elsewhere as sparse.
enum class LinearSolverChoice { automatic, dense, sparse, gmres };
inline constexpr LinearSolverChoice linearSolverChoices[] = {
    LinearSolverChoice::automatic, LinearSolverChoice::dense, LinearSolverChoice::sparse,
    LinearSolverChoice::gmres};

// The sparse KLU for the choice's matrices: asked for, or as the preconditioner of gmres.
inline bool asksSparseSolver(LinearSolverChoice choice) {
  return choice == LinearSolverChoice::sparse || choice == LinearSolverChoice::gmres;
}

// Its word on the command line and in summary.json.
inline const char* linearSolverName(LinearSolverChoice choice) {
  switch (choice) {
    case LinearSolverChoice::dense: return "dense";
    case LinearSolverChoice::sparse: return "sparse";
    case LinearSolverChoice::gmres: return "gmres";
    default: return "auto";
  }
}

struct Options;
// Whether the reactor holds its mass in a volume it is given (-v, or a
// volume history) rather than at a pressure.
bool closedReactor(const Options& o);
bool followsVolumeHistory(const Options& o);

struct Options {
  double T0 = 0.0;              // K, -T; the initial condition of both problems
  double P = 0.0;               // Pa, -P (or the first pressure of dPdt.dat): the initial pressure
  double t1 = 10.0;             // s, -t (or the last time of dPdt.dat): end of the ignition run
  double atol = 1e-14;          // -a; CVODE's absolute tolerance, also the species-report floor
  double rtol = 1e-14;          // -r; CVODE's relative tolerance
  double ftol = 1e-13;          // -f; KINSOL's residual-norm tolerance
  bool constantVolume = false;  // -v; wins over imposedPdt in every residual
  bool imposedPdt = false;      // -d; pressure follows dPdt.dat
  bool sensitivity = false;     // -s; asks for the boundary value solve
  bool writeSpeciesSensitivities = false;  // -S; the species report
  bool thermoSensitivities = false;        // --thermo; enthalpies of formation
  int gridEvery = defaultGridEvery;        // -g; solver steps between grid samples
  int densityTop = 20;                     // --density-top; reactions in the density file (0: all)
  int speciesTop = 0;  // --species-top; reactions in speciesSensitivities.dat by |S_k| (0: all)
  bool force = false;                      // --force; runs a T0 or P outside the plausible ranges
  int quiet = 0;                           // -q: 1 the results only, 2 (-qq) the errors only
  std::string outputDirectory;             // -o; "" for the working directory
  SensitivityMethod method = SensitivityMethod::bvp;  // --method
  bool errorEstimate = true;  // --error-estimate auto (none: the S_k without their estimate)
  LinearSolverChoice linearSolver = LinearSolverChoice::automatic;  // --linear-solver
  // --method given (the run request's `given`, set by prepareRun): the
  // method named is the one used. Without it the adjoint stands in where the
  // boundary value method gives up or cannot estimate its errors
  // (run/adjoint_fallback.h).
  bool methodGiven = false;
  // --bvp-budget: the boundary value solve, its retries and its error
  // estimate stop after this many times the ignition run's processor time
  // (bvp/bvp_budget.h).
  double bvpBudget = defaultBvpBudget;
  IgnitionDefinition ignition;     // --ignition DEF; the threshold unless given
  std::string volumeHistory;       // --volume-history FILE: the reactor follows its V(t)
  double endOfCompression = -1.0;  // s, --eoc; below 0: the time of the smallest volume
  double pressureRise = NAN;       // 1/s, --pressure-rise: P(t) = P (1 + R t) imposed; NaN: none
  std::string proxy;               // --proxy SPECIES: the ground state for a missing excited one
  std::string uncertaintyFile;     // --uncertainty FILE: the rate constants' uncertainties (CSV)
};

inline bool followsVolumeHistory(const Options& o) { return !o.volumeHistory.empty(); }
inline bool closedReactor(const Options& o) { return o.constantVolume || followsVolumeHistory(o); }
