// The adjoint of the reactor equations along the ignition run, integrated
// backward in time by CVODES:
//
//   lambda' = -J(t)^T lambda,   J(t) = d rates / d (T, Y) at the run's y(t),
//
// with J from the rate derivatives of reactor_jacobian.h (forward
// differences of the rates for kinetics without them). For a parameter p of
// the rates, d/dt (lambda . dy/dp) = lambda . d rates/dp, so that for any
// end time te, lambda(te) . dy/dp(te) is the integral of lambda . d rates/dp
// from 0 to te (y(0) does not depend on p).
#pragma once

#include <vector>

#include <nvector/nvector_serial.h>
#include <sundials/sundials_matrix.h>

struct UserData;

// The reactor linearised at one state of the run; CVODES hands it (or a
// record that begins with it, see the sensitivity phase) to the functions
// below as their user data.
struct ReactorLinearisation {
  UserData* data = nullptr;
  bool valid = false;         // holds the state of time t
  double t = 0.0;             // s
  double P = 0.0;             // Pa, the pressure closing the state (not at constant volume)
  std::vector<double> rates;  // nvar: dT/dt, dY_k/dt
  std::vector<double> jac;    // nvar x nvar: jac[i + m nvar] = d rates_i / d u_m
  bool differences = false;   // the kinetics has no analytic rate derivatives
};

// The pressure (Pa) closing the state at time t in the run's mode, as the
// ignition run's residue takes it; sets the record's dPdt (0 unless imposed).
// Leaves the record's P as it is.
double reactorPressureAt(UserData* data, double t);

// Linearises the reactor at (t, y) unless it holds t already (y is the
// run's state at t, so the time names it). Throws CanteraError.
void lineariseReactor(ReactorLinearisation* lin, double t, const double* y);

// CVRhsFnB: yBdot = -J(t)^T yB. Returns 0, or -1 after a CanteraError (printed).
int reactorAdjointRhs(double t, N_Vector y, N_Vector yB, N_Vector yBdot, void* lin);

// CVLsJacFnB: the dense matrix -J(t)^T. Returns 0, or -1 after a CanteraError.
int reactorAdjointJacobian(double t, N_Vector y, N_Vector yB, N_Vector fyB, SUNMatrix JB, void* lin,
                           N_Vector, N_Vector, N_Vector);
