#include "residue_ks.h"

#include <cstdio>

#include "cantera/base/ctexceptions.h"
#include "run/ideal_gas_mix.h"
#include "run/user_data.h"

int residueKS(N_Vector u, N_Vector F, void* user_data) {
  UserData* data = static_cast<UserData*>(user_data);
  IdealGasMix* gas = data->gas;
  const double R = 8314.4621;
  const double* uv = N_VGetArrayPointer(u);
  double* fv = N_VGetArrayPointer(F);
  const double* grid = N_VGetArrayPointer(data->grid);
  const double* Y0 = N_VGetArrayPointer(data->Y0);
  double* wdot = data->wdot.data();
  double* eRT = data->hRT.data();
  const int nsp = data->nsp;
  const int npts = data->npts;
  const int s = data->nvar + 1;
  const int Ti = data->Tindex;
  const int Yi = data->Yindex;
  const int taui = data->tauIndex;

  data->dPdt = 0.0;
  try {
    if (data->sensitivityMode) {
      gas->setMultiplier(data->rxnIndex, 1.0 + data->sqrtEps);
    }

    fv[Ti] = uv[Ti] - data->T0;
    for (int k = 0; k < nsp; k++) {
      fv[Yi + k] = uv[Yi + k] - Y0[k];
    }
    fv[taui] = npts > 1 ? uv[s + taui] - uv[taui] : 0.0;

    for (int h = 1; h < npts; h++) {
      const double* cur = uv + static_cast<long>(h) * s;
      const double* prev = cur - s;
      double* f = fv + static_cast<long>(h) * s;

      gas->setMassFractions_NoNorm(cur + Yi);
      gas->setTemperature(cur[Ti]);
      if (data->constantVolume) {
        gas->setDensity(data->rho0);
      } else if (data->imposedPdt) {
        gas->setPressure(NV_Ith_S(data->Pgrid, h));
        data->dPdt = NV_Ith_S(data->dPdtGrid, h);
      } else {
        gas->setPressure(data->P);
      }

      double rho = gas->density();
      double c =
          (data->constantVolume ? gas->cv_mole() : gas->cp_mole()) / gas->meanMolecularWeight();
      gas->getNetProductionRates(wdot);
      gas->getEnthalpy_RT(eRT);
      if (data->constantVolume) {
        for (int k = 0; k < nsp; k++) {
          eRT[k] -= 1.0;
        }
      }

      double dx = grid[h] - grid[h - 1];
      double tau = cur[taui];
      double T = cur[Ti];
      double S = 0.0;
      for (int k = 0; k < nsp; k++) {
        f[Yi + k] =
            (cur[Yi + k] - prev[Yi + k]) / dx - tau * wdot[k] * gas->molecularWeight(k) / rho;
        S += wdot[k] * eRT[k] * T;
      }
      S *= R;
      f[Ti] = (cur[Ti] - prev[Ti]) / dx + tau * (S - data->dPdt) / (c * rho);
      f[taui] = h < npts - 1 ? cur[s + taui] - tau : cur[Ti] - data->Tign;
    }

    if (data->sensitivityMode) {
      gas->setMultiplier(data->rxnIndex, 1.0);
    }
  } catch (Cantera::CanteraError& err) {
    printf("Error:\n%s\n", err.what());
    if (data->sensitivityMode) {
      gas->setMultiplier(data->rxnIndex, 1.0);
    }
    return -1;
  }
  return 0;
}
