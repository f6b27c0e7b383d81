// Reaction sensitivities from the factored band Jacobian J of residueKS,
// with right-hand sides taken from the rates of progress.
//
// residueKS is linear in every rate multiplier m_k (Cantera scales a
// reaction's forward and reverse rates alike), so at point h >= 1
//   b_k = -dF/d ln m_k = tau_h * reactorSourceTerms(nu_k q_k, dPdt = 0)
// in the temperature and mass-fraction slots, and 0 elsewhere, with q_k the
// net rate of progress of reaction k there and nu_k its net stoichiometric
// coefficients. One evaluation of the rates of progress per grid point thus
// gives every right-hand side. (This is the derivative that the forward
// difference -(F(m_k = 1 + sqrtEps) - F) / sqrtEps approximates, to within
// that difference's own rounding error, about sqrtEps relative to the
// residual's terms.)
//
// S_k = x_k[tau of point 0] / tau with J x_k = b_k; with lambda solving
// J^T lambda = e_tau, S_k = lambda . b_k / tau for every k at once.
#pragma once

#include <vector>

#include <Eigen/SparseCore>
#include <nvector/nvector_serial.h>

#include "reactor/reactor_equations.h"

struct UserData;

// The chemistry of every grid point at the converged solution, evaluated once.
struct PointChemistry {
  int nsp = 0, nrxns = 0;
  std::vector<double> T, rho, c;   // per point (point 0 unused)
  std::vector<double> e;           // energies over RT, nsp per point
  std::vector<double> q;           // net rates of progress, nrxns per point
  Eigen::SparseMatrix<double> nu;  // net stoichiometric coefficients, nsp x nrxns

  const double* energies(int h) const { return e.data() + static_cast<long>(h) * nsp; }
  const double* rates(int h) const { return q.data() + static_cast<long>(h) * nrxns; }
  double* energies(int h) { return e.data() + static_cast<long>(h) * nsp; }
  double* rates(int h) { return q.data() + static_cast<long>(h) * nrxns; }
  // Point h as the reactor equations take it.
  ReactorPoint point(int h) const;
};

// Fills chem from the solution u. Returns 0, or -1 on a CanteraError
// (printed as residueKS prints it).
int evaluatePointChemistry(UserData* data, N_Vector u, PointChemistry* chem);

// b = b_k for reaction k (NEQ values).
void reactionRightHandSide(const UserData* data, const PointChemistry& chem, N_Vector u, int k,
                           double* b);

// S[k] = lambda . b_k / tau for every reaction, lambda solving J^T lambda = e_tau.
void adjointSensitivities(const UserData* data, const PointChemistry& chem, N_Vector u,
                          const double* lambda, double* S);
