/*
 * Computes reaction sensitivities by first pricing each species' production rate with the adjoint,
 * then each reaction by its stoichiometry. The three steps run in that order at each point from 1
 * on, and the buffers g and G are overwritten each time while S accumulates. The division by point
 * 0's tau comes last, once the sum is complete.
 */
#include "production_weights.h"

#include <algorithm>
#include <vector>

#include "core/constants.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"
#include "reactor/run_reactor.h"

void productionWeights(const UserData* data, const PointChemistry& chem, int h,
                       const double* lambda, double* g) {
  sourceTermsTranspose(reactorOf(data), chem.point(h), data->layout.points(lambda).point(h), g);
}

// Only stored entries of column k are visited, so a reaction without net change gets 0. Entries -1
// and 2 meeting weights 3 and 5 give G[k] = 7.
void reactionWeights(const Eigen::SparseMatrix<double>& nu, const double* g, double* G) {
  for (int k = 0; k < nu.outerSize(); k++) {
    double sum = 0.0;
    for (Eigen::SparseMatrix<double>::InnerIterator it(nu, k); it; ++it) {
      sum += it.value() * g[it.row()];
    }
    G[k] = sum;
  }
}

void reactionWeights(const PointChemistry& chem, const double* g, double* G) {
  reactionWeights(chem.nu, g, G);
}

void adjointSensitivitiesByWeights(const UserData* data, const PointChemistry& chem, N_Vector u,
                                   const double* lambda, double* S) {
  const Layout& L = data->layout;
  const auto points = L.points(static_cast<const double*>(N_VGetArrayPointer(u)));
  std::vector<double> g(L.nsp), G(L.nrxns);
  std::fill(S, S + L.nrxns, 0.0);
  for (int h = 1; h < L.npts; h++) {
    productionWeights(data, chem, h, lambda, g.data());
    reactionWeights(chem, g.data(), G.data());
    const double tau = points.tau(h);
    const double* q = chem.rates(h);
    for (int k = 0; k < L.nrxns; k++) S[k] += tau * q[k] * G[k];
  }
  for (int k = 0; k < L.nrxns; k++) S[k] /= points.tau(0);
}
