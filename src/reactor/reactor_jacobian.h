// The derivatives of the reactor rates (reactor_equations.h) with respect to
// the state (T, Y): the mass fractions' from Cantera's analytic derivatives by
// species concentration, the temperature's from one difference of the rates.
// Two rate evaluations per state instead of one per state variable.
#pragma once

#include <vector>

#include "cantera/numerics/eigen_sparse.h"

#include "reactor/reactor_equations.h"

// The Jacobian as a sparse part and a rank-one term in the mass fractions:
//   d rates_{Y_k} / d Y_j = species(k, j) + u_k v_j,
// where species has the pattern of Cantera's d wdot / d C (a concentration's
// own reactions) and u v^T is what every concentration owes to a change of
// one mass fraction (through the mean molecular weight at constant pressure,
// through pressure-dependent rates at constant volume). The temperature's row
// and column are whole.
struct RateJacobianTerms {
  std::vector<double> temperatureColumn;  // nvar, in the state layout: d rates / d T
  std::vector<double> temperatureRow;     // nsp: d rates_T / d Y_j
  Eigen::SparseMatrix<double> species;    // nsp x nsp, by columns
  std::vector<double> u, v;               // nsp each
};

// The terms at (T, Y) closed as setReactorState closes it (pressure P, or the
// reactor's density at constant volume), with rates those of reactorRates at that
// state with the pressure-rise rate dPdt, in the state layout (T at Tindex,
// Y_k at Yindex + k). Y is taken as it stands: the mole fractions and the density
// follow it unnormalised, as the rates do. Throws CanteraError
// (NotImplementedError for rate types without derivatives); the gas's state
// is left as some state near (T, Y).
void reactorRateJacobianTerms(const Reactor& r, double T, const double* Y, double P, double dPdt,
                              const double* rates, RateJacobianTerms* terms);

// The Jacobian the terms stand for, whole: jac[i + m nvar] = d rates_i / d u_m
// (nvar = nsp + 1).
void expandRateJacobian(const RateJacobianTerms& terms, int nsp, double* jac);

// The same Jacobian whole at (T, Y), as expandRateJacobian gives it.
void reactorRateJacobian(const Reactor& r, double T, const double* Y, double P, double dPdt,
                         const double* rates, double* jac);
