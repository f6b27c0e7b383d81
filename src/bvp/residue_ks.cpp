#include "residue_ks.h"

#include <cstdio>

#include "cantera/base/ctexceptions.h"
#include "pressure/pressure_history.h"
#include "reactor/reactor_equations.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"

namespace {

// With sensitivityMode set, reaction rxnIndex runs `factor` times its rate.
void setRatePerturbation(UserData* data, double factor) {
  if (data->sensitivityMode) {
    data->gas->setMultiplier(data->rxnIndex, factor);
  }
}

}  // namespace

double pointPressure(UserData* data, int h, const double* point) {
  if (!data->constantVolume && data->imposedPdt) {
    const double t = point[data->tauIndex] * NV_Ith_S(data->grid, h);
    imposedPressureAt(data, t, &NV_Ith_S(data->Pgrid, h), &NV_Ith_S(data->dPdtGrid, h));
    data->dPdt = NV_Ith_S(data->dPdtGrid, h);
    return NV_Ith_S(data->Pgrid, h);
  }
  return data->P;  // the constant-volume closure holds rho0 and ignores it
}

void pointRates(UserData* data, int h, const double* cur, double* rates) {
  double P = pointPressure(data, h, cur);
  reactorRates(data, cur[data->Tindex], cur + data->Yindex, P, data->dPdt, rates);
}

void pointResidualFromRates(const UserData* data, int h, const double* cur, const double* prev,
                            const double* rates, double* f) {
  const double* grid = N_VGetArrayPointer(data->grid);
  const double dx = grid[h] - grid[h - 1];
  const double tau = cur[data->tauIndex];
  for (int j = 0; j < data->nvar; j++) {
    f[j] = (cur[j] - prev[j]) / dx - tau * rates[j];
  }
  const int s = data->nvar + 1;
  f[data->tauIndex] =
      h < data->npts - 1 ? cur[s + data->tauIndex] - tau : cur[data->Tindex] - data->Tign;
}

void initialPointResidual(const UserData* data, const double* u, double* f) {
  const double* Y0 = N_VGetArrayPointer(data->Y0);
  const int s = data->nvar + 1;
  f[data->Tindex] = u[data->Tindex] - data->T0;
  for (int k = 0; k < data->nsp; k++) {
    f[data->Yindex + k] = u[data->Yindex + k] - Y0[k];
  }
  f[data->tauIndex] = data->npts > 1 ? u[s + data->tauIndex] - u[data->tauIndex] : 0.0;
}

int residueKS(N_Vector u, N_Vector F, void* user_data) {
  UserData* data = static_cast<UserData*>(user_data);
  const double* uv = N_VGetArrayPointer(u);
  double* fv = N_VGetArrayPointer(F);
  const int npts = data->npts;
  const int s = data->nvar + 1;

  data->dPdt = 0.0;
  try {
    setRatePerturbation(data, 1.0 + data->sqrtEps);

    // Point 0: the initial state, and the first tau equation.
    initialPointResidual(data, uv, fv);
    for (int h = 1; h < npts; h++) {
      const double* cur = uv + static_cast<long>(h) * s;
      double* f = fv + static_cast<long>(h) * s;
      // The rates land in f's own slots, then become the residual in place.
      pointRates(data, h, cur, f);
      pointResidualFromRates(data, h, cur, cur - s, f, f);
    }
    setRatePerturbation(data, 1.0);
  } catch (Cantera::CanteraError& err) {
    printf("Error:\n%s\n", err.what());
    setRatePerturbation(data, 1.0);
    return -1;
  }
  return 0;
}

int perturbedResidueKS(UserData* data, int k, N_Vector u, N_Vector F) {
  data->sensitivityMode = true;
  data->rxnIndex = k;
  return residueKS(u, F, data);
}
