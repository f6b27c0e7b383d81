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
//
// J^T has J's shape (the temperature's row and column whole, a sparse part,
// a rank-one term in the mass fractions), so the backward problem costs what
// the forward one does: its right-hand side a product with the sparse terms,
// O(entries), and its Newton matrix, on the forward run's sparse solver, the
// transposed pattern with the rank-one term for KLU.
#pragma once

#include <vector>

#include <nvector/nvector_serial.h>
#include <sundials/sundials_matrix.h>

#include "numerics/linear_solver.h"
#include "reactor/reactor_equations.h"
#include "reactor/reactor_jacobian.h"

struct UserData;

// J at one state in the factors that products with J^T take, the species
// part never multiplied out: J's temperature row and column and rank-one
// term (as RateJacobianTerms holds them), and for its species part
//   diag(rowWeight) nu dq/dC diag(columnScale),
// nu the net stoichiometric coefficients and dq/dC Cantera's derivatives of
// the rates of progress by concentration (the third bodies' included). A
// product then costs O(entries of nu and dq/dC), where multiplying out the
// species part (Cantera's sparse product) took as long as the rest of a
// linearisation.
struct FactoredRateJacobian {
  std::vector<double> temperatureColumn, temperatureRow, u, v;
  std::vector<double> rowWeight, columnScale;  // nsp each: W_k / rho, dC/dY's scale
  Eigen::SparseMatrix<double> ropDerivatives;  // nrxns x nsp
};

// The reactor linearised at one state of the run; CVODES hands it (or a
// record that begins with it, see the sensitivity phase) to the functions
// below as their user data.
struct ReactorLinearisation {
  UserData* data = nullptr;
  bool valid = false;         // holds the state of time t
  double t = 0.0;             // s
  double P = 0.0;             // Pa, the pressure closing the state (not at constant volume)
  std::vector<double> rates;  // nvar: dT/dt, dY_k/dt
  // The exact rate derivatives at t; with differences, jac instead.
  FactoredRateJacobian factors;
  std::vector<double> jac;   // nvar x nvar: jac[i + m nvar] = d rates_i / d u_m
  bool differences = false;  // the kinetics has no analytic rate derivatives
  // The state's rates of progress and what the source terms take of its
  // properties (ReactorPoint), for the quadratures at the same time.
  std::vector<double> q, energies;
  double density = 0.0, heatCapacity = 0.0;
  // The Newton matrix's kind: dense (a SUNDIALS dense matrix) or sparse (a
  // sparse rank-one matrix, sparse_rank_one_matrix.h).
  LinearSolverKind kind = LinearSolverKind::dense;
  // The net stoichiometric coefficients (nsp x nrxns, compressed), set before use.
  Eigen::SparseMatrix<double> nu;
  std::vector<double> work;  // nrxns, for the products
};

// The pressure (Pa) closing the state at time t in the run's mode, as the
// ignition run's residue takes it; sets the record's dPdt (0 unless imposed).
// Leaves the record's P as it is.
double reactorPressureAt(UserData* data, double t);

// Linearises the reactor at (t, y) unless it holds t already (y is the
// run's state at t, so the time names it). Throws CanteraError.
void lineariseReactor(ReactorLinearisation* lin, double t, const double* y);

// The ReactorPoint of the linearised state (its energies the record's own).
ReactorPoint linearisedPoint(const ReactorLinearisation& lin, double T);

// The backward problem's Newton matrix and its solver for the kind: a dense
// LU over OpenBLAS where it is installed (numerics/band_lapack.h), or KLU
// with the rank-one term, room made for nnz entries (it grows as needed);
// y is a template vector of the state's length. Both empty when either
// cannot be created.
LinearSystem createAdjointLinearSystem(LinearSolverKind kind, N_Vector y, long nnz,
                                       SUNContext sunctx);

// CVRhsFnB: yBdot = -J(t)^T yB. Returns 0, or -1 after a CanteraError (printed).
int reactorAdjointRhs(double t, N_Vector y, N_Vector yB, N_Vector yBdot, void* lin);

// CVLsJacFnB: -J(t)^T into the matrix of the linearisation's kind. Returns 0,
// or -1 after a CanteraError.
int reactorAdjointJacobian(double t, N_Vector y, N_Vector yB, N_Vector fyB, SUNMatrix JB, void* lin,
                           N_Vector, N_Vector, N_Vector);
