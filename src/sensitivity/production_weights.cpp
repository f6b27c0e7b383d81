#include "production_weights.h"

#include "core/constants.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"

void productionWeights(const UserData* data, const PointChemistry& chem, int h,
                       const double* lambda, double* g) {
  const int s = data->layout.nvar + 1;
  const double* lh = lambda + static_cast<long>(h) * s;
  const double* e = chem.e.data() + static_cast<long>(h) * data->layout.nsp;
  const double rho = chem.rho[h];
  const double energy = lh[data->layout.Tindex] * gasConstant * chem.T[h] / (rho * chem.c[h]);
  for (int i = 0; i < data->layout.nsp; i++) {
    g[i] = lh[data->layout.Yindex + i] * data->gas->molecularWeight(i) / rho - energy * e[i];
  }
}

void reactionWeights(const PointChemistry& chem, const double* g, double* G) {
  for (int k = 0; k < chem.nu.outerSize(); k++) {
    double sum = 0.0;
    for (Eigen::SparseMatrix<double>::InnerIterator it(chem.nu, k); it; ++it) {
      sum += it.value() * g[it.row()];
    }
    G[k] = sum;
  }
}
