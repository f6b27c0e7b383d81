#include "production_weights.h"

#include "core/constants.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"

void productionWeights(const UserData* data, const PointChemistry& chem, int h,
                       const double* lambda, double* g) {
  sourceTermsTranspose(data, chem.point(h), data->layout.points(lambda).point(h), g);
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
