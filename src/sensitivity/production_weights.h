// What the adjoint of the sensitivity phase makes of a change of the
// production rates at one grid point.
//
// The source terms are linear in the molar production rates wdot (for
// dPdt = 0), so with lambda_h the slots of point h in lambda,
//   lambda_h . reactorSourceTerms(wdot) = g_h . wdot,
//   g_h,i = lambda_Y,i W_i / rho - lambda_T R T e_i / (rho c).
// Reaction k alone (wdot = nu_k q_k) then contributes q_k (nu_k . g_h), and a
// derivative of wdot is priced without forming its source terms.
#pragma once

#include <vector>

#include "sensitivity/rate_sensitivities.h"

struct UserData;

// g_h (nsp values) at point h >= 1.
void productionWeights(const UserData* data, const PointChemistry& chem, int h,
                       const double* lambda, double* g);

// nu_k . g for every reaction k (nrxns values), nu the net stoichiometric
// coefficients (the point chemistry's own, or any other).
void reactionWeights(const Eigen::SparseMatrix<double>& nu, const double* g, double* G);
void reactionWeights(const PointChemistry& chem, const double* g, double* G);

// S[k] = lambda . b_k / tau for every reaction, as adjointSensitivities
// (rate_sensitivities.h) gives them, through the weights:
//   S_k = sum_h tau_h q_k,h (nu_k . g_h) / tau,
// in O(points (nsp + nu's entries)) instead of O(points nrxns nvar); the
// sums in another order, so another rounding.
void adjointSensitivitiesByWeights(const UserData* data, const PointChemistry& chem, N_Vector u,
                                   const double* lambda, double* S);
