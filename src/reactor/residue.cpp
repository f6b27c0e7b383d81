#include "residue.h"

#include <cstdio>

#include "cantera/base/ctexceptions.h"
#include "pressure/pressure_history.h"
#include "run/ideal_gas_mix.h"
#include "run/user_data.h"

int residue(double t, N_Vector y, N_Vector ydot, void* user_data) {
  UserData* data = static_cast<UserData*>(user_data);
  IdealGasMix* gas = data->gas;
  const double R = 8314.4621;
  const double* yv = N_VGetArrayPointer(y);
  double* dv = N_VGetArrayPointer(ydot);
  double* wdot = data->wdot.data();
  double* hRT = data->hRT.data();
  const int nsp = data->nsp;

  try {
    gas->setMassFractions_NoNorm(yv + data->Yindex);
    gas->setTemperature(yv[data->Tindex]);
    if (data->constantVolume) {
      gas->setDensity(data->rho0);
      data->P = gas->molarDensity() * R * yv[data->Tindex];
    } else if (data->imposedPdt) {
      imposedPressureAt(data, t, &data->P, &data->dPdt);
      gas->setPressure(data->P);
    } else {
      gas->setPressure(data->P);
    }

    double rho = gas->density();
    double c = data->constantVolume ? gas->cv_mole() : gas->cp_mole();
    double W = gas->meanMolecularWeight();
    gas->getNetProductionRates(wdot);
    gas->getEnthalpy_RT(hRT);
    if (data->constantVolume) {
      for (int k = 0; k < nsp; k++) {
        hRT[k] -= 1.0;
      }
    }
    c /= W;

    double T = yv[data->Tindex];
    double S = 0.0;
    for (int k = 0; k < nsp; k++) {
      dv[data->Yindex + k] = gas->molecularWeight(k) * wdot[k] / rho;
      S += wdot[k] * hRT[k] * T;
    }
    dv[data->Tindex] = (data->dPdt - R * S) / (rho * c);
  } catch (Cantera::CanteraError& err) {
    printf("Error:\n%s\n", err.what());
    return -1;
  }
  return 0;
}
