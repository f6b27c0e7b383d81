// The one run record: every stage of a run reads and writes it, and the
// solvers hand it back to the residual functions as their user data.
// Fields are grouped by the stage that first writes them; each comment gives
// the unit, the writer and the readers. SI units, Cantera's kmol basis.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gsl/gsl_spline.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>

#include "core/run_results.h"

class IdealGasMix;

// Room for this many trajectory samples unless a caller asks for another.
constexpr int defaultSampleCapacity = 50000;
// -g unless given: a grid sample every this many solver steps.
constexpr int defaultGridEvery = 10;

// Why a boundary value solve that ran counts as failed.
enum class BvpFailure {
  none,
  solver,         // KINSol returned a failure
  delayMismatch,  // its delay is too far from the integration's (bvp_gate.h)
  memory,         // a solver object could not be allocated (memory_need.h)
};

// Why a boundary value solve asked for with -s did not run.
enum class BvpSkip {
  none,
  noIntegration,      // -t 0 or less
  integrationFailed,  // the ignition run stopped before t1
  noHeatRelease,      // the mixture cannot ignite
  noIgnition,         // no ignition before t1
  tooFewPoints,       // fewer than two samples
  noMemory,           // more memory than the process can get (memory_need.h)
};

struct UserData {
  // --- Options (parseInput) -------------------------------------------------
  double T0 = 0.0;    // K, -T; read by the gas set-up and residueKS (initial condition)
  double P = 0.0;     // Pa, -P (or the first pressure of dPdt.dat). Constant pressure: fixed.
                      // Constant volume / imposed pressure: residue overwrites it with the
                      // pressure of the state it evaluates, for the output.dat row.
  double t1 = 0.0;    // s, -t (or the last time of dPdt.dat); read by the ignition run
  double atol = 0.0;  // -a; CVODE's absolute tolerance, also the species-report floor
  double rtol = 0.0;  // -r; CVODE's relative tolerance
  double ftol = 0.0;  // -f; KINSOL's residual-norm tolerance. After a successful solve
                      // solveBoundaryValueProblem overwrites it with the final norm.
  bool constantVolume = false;             // -v; wins over imposedPdt in every residual
  bool imposedPdt = false;                 // -d; pressure follows dPdt.dat
  bool sensitivity = false;                // -s; gates the boundary value solve
  bool writeSpeciesSensitivities = false;  // -S; read by the reaction loop
  int gridEvery =
      defaultGridEvery;  // -g; the ignition run keeps a grid sample every this many steps
  int densityTop = 20;   // --density-top; reactions in sensitivityDensity.dat (0: all)
  bool thermoSensitivities = false;  // --thermo; sensitivities to the enthalpies of formation
  double sqrtEps = 0.0;              // sqrt(unit roundoff): relative increment of every difference

  // --- Pressure history, -d only (readPressureHistory) ----------------------
  int nData = 0;                     // rows of dPdt.dat
  N_Vector tData = nullptr;          // s; the three columns, released by the boundary value
  N_Vector PData = nullptr;          // atm;  set-up once Pgrid and dPdtGrid hold what the
  N_Vector dPdtData = nullptr;       // atm/s; residual needs
  gsl_interp_accel* accP = nullptr;  // look-up caches of the two splines
  gsl_interp_accel* accdPdt = nullptr;
  gsl_spline* splineP = nullptr;     // atm over s, read by imposedPressureAt
  gsl_spline* splinedPdt = nullptr;  // atm/s over s
  FILE* dPdtFile = nullptr;          // open only while the file is read

  // --- Gas and sizes (setupGas, setupInitialState) --------------------------
  IdealGasMix* gas = nullptr;  // the mixture; also the scratch state of every residual
  double rho0 = 0.0;           // kg/m3, initial density: the fixed density of -v runs
  double Tign = 0.0;           // K. Until the boundary value set-up: the ignition threshold
                               // T0 + 0.2 (Teq - T0). From then on: the temperature of the
                               // last grid point, residueKS's end condition.
  N_Vector Y0 = nullptr;       // initial mass fractions (nsp); residueKS's initial condition
  int nsp = 0;                 // species
  int nrxns = 0;               // reactions
  int neq = 0;                 // time-integration state size, nsp + 1
  int nvar = 0;                // values per grid point besides tau, nsp + 1
  int Tindex = 0;              // position of T in a state or grid point: 0
  int Yindex = 0;              // position of the first mass fraction: 1
  int tauIndex = 0;            // position of the sample time (later tau) in a point: nsp + 1
  int sampleCapacity = defaultSampleCapacity;  // samples the store holds
  FILE* outputFile = nullptr;                  // output.dat; closed after the boundary value solve
  FILE* ignSensFile = nullptr;      // ignitionSensitivities.dat; closed by the sensitivity phase
  FILE* speciesSensFile = nullptr;  // speciesSensitivities.dat; likewise

  // --- Grid sizes: set-up, then the ignition run ----------------------------
  int npts = 0;  // the sample store's capacity while sampling; from the end of the
                 // ignition run on, the number of samples kept = grid points
  int NEQ = 0;   // (nvar + 1) * npts: the sample store's, then the solution vector's size

  // --- Results of the ignition run -----------------------------------------
  bool ignited = false;        // a tested state reached the ignition threshold
  double ignitionDelay = 0.0;  // s, the time it did; compared with KINSOL's delay

  // --- Boundary value problem (setupBoundaryValueProblem) -------------------
  double tau = 0.0;             // s, time of the last kept sample: normalises the grid
  N_Vector grid = nullptr;      // npts normalised times t_k / tau, 0 to 1; read by residueKS
  N_Vector Pgrid = nullptr;     // Pa, imposed pressure at each point (-d only)
  N_Vector dPdtGrid = nullptr;  // Pa/s, imposed pressure-rise rate at each point (-d only)

  // --- Evaluation under way (residue, residueKS) ----------------------------
  double dPdt = 0.0;  // Pa/s, pressure-rise rate of the evaluation; 0 unless imposed
  // The reaction whose rate the next residueKS runs 1 + sqrtEps times faster, while
  // sensitivityMode is set: written by the reaction loop through perturbedResidueKS.
  int rxnIndex = 0;
  bool sensitivityMode = false;
  // The kinetics has no analytic rate derivatives for some reaction: KINSOL's
  // Jacobians take differences of the rates. Set by residueKSJacobian.
  bool rateDerivativesUnavailable = false;

  // --- Stage gates ----------------------------------------------------------
  bool ivpSuccess = false;    // the ignition run reached t1; gates the boundary value stages
  bool bvpSuccess = false;    // KINSOL converged; gates the sensitivity phase
  bool sensSuccess = false;   // every S_k so far is a number; gates ignitionSensitivities.dat
  bool outputFailed = false;  // an output file lost data (closeOutputFile): exit status 74

  // --- Library handles and scratch ------------------------------------------
  SUNContext sunctx = nullptr;  // SUNDIALS 6 ties every vector and solver to a context
  // Net production rates and h/RT (u/RT at constant volume), sized nsp once at set-up
  // so that no residual evaluation allocates.
  std::vector<double> wdot;
  std::vector<double> hRT;

  // What the run found, for summary.json and the ranked sensitivities.
  RunResults results;
  // The adiabatic equilibrium lies less than 1 K above T0: the mixture
  // releases no heat, so the ignition run looks for no ignition.
  bool cannotIgnite = false;
  // The delay of a boundary value solve that converged, and why a solve that
  // ran counts as failed: what a run summary reports.
  double kinsolDelay = 0.0;
  BvpFailure bvpFailure = BvpFailure::none;
  BvpSkip bvpSkip = BvpSkip::none;
  // Outputs written to temporary files until teardown renames them over
  // their final names: (final path, temporary path); see output_commit.h.
  std::vector<std::pair<std::string, std::string>> pendingOutputs;
  std::vector<std::string> staleOutputs;  // earlier runs' outputs to remove at commit
};

// A fresh record (every handle empty, every flag clear) with its SUNDIALS
// context; null when the context cannot be created.
UserData* createUserData();

// Destroys *v if it exists and clears it.
void destroyVector(N_Vector* v);

// Releases, silently, whatever the record still owns (vectors, open files,
// splines, the gas, the SUNDIALS context), then the record itself.
void releaseUserData(UserData* data);
