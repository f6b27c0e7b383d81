#include "production_weights.h"

#include "core/constants.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"

void productionWeights(const UserData* data, const PointChemistry& chem, int h,
                       const double* lambda, double* g) {
  const double* lh = data->layout.points(lambda).point(h);
  const double* e = chem.energies(h);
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
