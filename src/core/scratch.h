// What one residual evaluation leaves for the next step of its caller, and
// buffers sized once at set-up so that no evaluation allocates.
#pragma once

#include <string>
#include <vector>

struct Scratch {
  std::vector<double> wdot;  // kmol/(m3 s), net production rates (nsp)
  std::vector<double> hRT;   // h/RT, u/RT at constant volume (nsp)
  double P = 0.0;     // Pa, pressure of the state the integration last evaluated (output.dat)
  double dPdt = 0.0;  // Pa/s, pressure-rise rate of the evaluation; 0 unless imposed
  // A closed reactor (constant volume, volume history) at the evaluation's
  // time: its density (kg/m3) and dV/dt / V (1/s, 0 at constant volume).
  double rho = 0.0;
  double volumeRate = 0.0;
  // The reaction whose rate the next residueKS runs 1 + sqrtEps times faster,
  // while sensitivityMode is set (perturbedResidueKS).
  int rxnIndex = 0;
  bool sensitivityMode = false;
  // The kinetics has no analytic rate derivatives for some reaction: CVODE's
  // and KINSOL's Jacobians take differences of the rates from then on.
  bool rateDerivativesUnavailable = false;
  // Ignition integrators on the sparse solver alive (reactor/ignition_jacobian.h):
  // while there are any, its Jacobians leave out the third bodies' share.
  int sparseIgnitionIntegrators = 0;
  // The preconditioner of the ignition integrator on GMRES alive, if any
  // (reactor/ignition_krylov.h); CVODE hands its functions the record only.
  struct KrylovPreconditioner* krylovPreconditioner = nullptr;
  // While a boundary value attempt runs: where the rates' errors go instead
  // of standard output, kept with KINSOL's until the attempt's outcome says
  // whether they are the run's (core/rate_errors.h).
  std::string* rateErrors = nullptr;
};
