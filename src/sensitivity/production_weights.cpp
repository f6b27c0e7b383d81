#include "production_weights.h"

#include "core/constants.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"

void productionWeights(const UserData* data, const PointChemistry& chem, int h,
                       const double* lambda, double* g) {
  productionWeightsAt(data, pointAt(data, chem, h),
                      lambda + static_cast<long>(h) * (data->nvar + 1), g);
}

void productionWeightsAt(const UserData* data, const ReactorPoint& p, const double* l, double* g) {
  const double energy = l[data->Tindex] * gasConstant * p.T / (p.rho * p.c);
  for (int i = 0; i < data->nsp; i++) {
    g[i] = l[data->Yindex + i] * data->gas->molecularWeight(i) / p.rho - energy * p.e[i];
  }
}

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
