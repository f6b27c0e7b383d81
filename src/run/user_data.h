// The one run record: every stage of a run reads and writes it, and the
// solvers hand it back to the residual functions as their user data.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gsl/gsl_spline.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>

class IdealGasMix;

// Why a boundary value solve that ran counts as failed.
enum class BvpFailure {
  none,
  solver,         // KINSol returned a failure
  delayMismatch,  // its delay is too far from the integration's (bvp_gate.h)
};

struct UserData {
  IdealGasMix* gas = nullptr;
  double P = 0.0;
  double T0 = 0.0;
  N_Vector Y0 = nullptr;
  double rho0 = 0.0;
  double Tign = 0.0;
  double tau = 0.0;
  N_Vector grid = nullptr;
  N_Vector tData = nullptr;
  N_Vector PData = nullptr;
  N_Vector dPdtData = nullptr;
  N_Vector Pgrid = nullptr;
  N_Vector dPdtGrid = nullptr;
  double dPdt = 0.0;
  int nData = 0;
  bool constantVolume = false;
  bool imposedPdt = false;
  bool writeSpeciesSensitivities = false;
  bool ivpSuccess = false;
  bool bvpSuccess = false;
  bool sensSuccess = false;
  int nsp = 0;
  int neq = 0;
  int npts = 0;
  int nvar = 0;
  int Tindex = 0;
  int Yindex = 0;
  int tauIndex = 0;
  int NEQ = 0;
  double sqrtEps = 0.0;
  double atol = 0.0;
  double rtol = 0.0;
  double ftol = 0.0;
  double t1 = 0.0;
  int nrxns = 0;
  int rxnIndex = 0;
  bool sensitivityMode = false;
  bool sensitivity = false;
  FILE* outputFile = nullptr;
  FILE* ignSensFile = nullptr;
  FILE* speciesSensFile = nullptr;
  FILE* dPdtFile = nullptr;
  gsl_interp_accel* accP = nullptr;
  gsl_interp_accel* accdPdt = nullptr;
  gsl_spline* splineP = nullptr;
  gsl_spline* splinedPdt = nullptr;

  // An output file lost part of what was written to it (see closeOutputFile).
  bool outputFailed = false;

  // SUNDIALS 6 ties every vector and solver to a context; one serves the run.
  SUNContext sunctx = nullptr;
  // Scratch for the residual functions (net production rates, h/RT), sized
  // nsp once at set-up so that no evaluation allocates.
  std::vector<double> wdot;
  std::vector<double> hRT;

  // The adiabatic equilibrium lies less than 1 K above T0: the mixture
  // releases no heat, so the ignition run looks for no ignition.
  bool cannotIgnite = false;
  // The integration's ignition delay, once the ignition run has found it.
  bool ignited = false;
  double ignitionDelay = 0.0;
  // The delay of a boundary value solve that converged, and why a solve that
  // ran counts as failed: what a run summary reports.
  double kinsolDelay = 0.0;
  BvpFailure bvpFailure = BvpFailure::none;
  // Outputs written to temporary files until teardown renames them over
  // their final names: (final path, temporary path); see output_commit.h.
  std::vector<std::pair<std::string, std::string>> pendingOutputs;
};

// Destroys *v if it exists and clears it.
void destroyVector(N_Vector* v);

// Releases, silently, whatever the record still owns (vectors, open files,
// splines, the gas, the SUNDIALS context), then the record itself.
void releaseUserData(UserData* data);
