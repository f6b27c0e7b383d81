#include "reactor_equations.h"

#include "core/constants.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"

void setReactorState(UserData* data, double T, const double* Y, double P) {
  IdealGasMix* gas = data->gas.get();
  gas->setMassFractions_NoNorm(Y);
  gas->setTemperature(T);
  if (closedReactor(data->options)) {
    // A volume history's density is that of the evaluation's time (reactor_mode.h).
    gas->setDensity(followsVolumeHistory(data->options) ? data->scratch.rho : data->initial.rho0);
  } else {
    // The ideal-gas phase turns the pressure into rho = P W / (R T).
    gas->setPressure(P);
  }
}

ReactorPoint readReactorPoint(UserData* data) {
  IdealGasMix* gas = data->gas.get();
  ReactorPoint p;
  p.T = gas->temperature();
  p.rho = gas->density();
  const bool closed = closedReactor(data->options);
  double cMolar = closed ? gas->cv_mole() : gas->cp_mole();
  double* e = data->scratch.hRT.data();
  gas->getEnthalpy_RT(e);
  if (closed) {
    // u_k = h_k - R T for an ideal gas.
    for (int k = 0; k < data->layout.nsp; k++) {
      e[k] -= 1.0;
    }
  }
  p.c = cMolar / gas->meanMolecularWeight();
  p.e = e;
  return p;
}

void reactorSourceTerms(const UserData* data, const ReactorPoint& p, const double* wdot,
                        double dPdt, double* rates) {
  const IdealGasMix* gas = data->gas.get();
  double heatRelease = 0.0;  // sum_k wdot_k e_k T, W/m3 over R
  for (int k = 0; k < data->layout.nsp; k++) {
    // Species k: its mass production over the density.
    rates[data->layout.Yindex + k] = gas->molecularWeight(k) * wdot[k] / p.rho;
    heatRelease += wdot[k] * p.e[k] * p.T;
  }
  // Energy: compression work less the chemical heat release, per heat capacity.
  rates[data->layout.Tindex] = (dPdt - gasConstant * heatRelease) / (p.rho * p.c);
}

double energyRateChange(const ReactorPoint& p, double eDw, double rateT, double dD) {
  return (-gasConstant * p.T * eDw - rateT * dD) / (p.rho * p.c);
}

double energyWeight(const ReactorPoint& p, double lambdaT) {
  return lambdaT * gasConstant * p.T / (p.rho * p.c);
}

void sourceTermsTranspose(const UserData* data, const ReactorPoint& p, const double* lambda,
                          double* g) {
  const double energy = energyWeight(p, lambda[Layout::Tindex]);
  for (int i = 0; i < data->layout.nsp; i++) {
    g[i] = lambda[Layout::Yindex + i] * data->gas->molecularWeight(i) / p.rho - energy * p.e[i];
  }
}

void reactorRates(UserData* data, double T, const double* Y, double P, double dPdt, double* rates) {
  setReactorState(data, T, Y, P);
  ReactorPoint p = readReactorPoint(data);
  double* wdot = data->scratch.wdot.data();
  data->gas->getNetProductionRates(wdot);
  // A moving volume does the work -P dV/dt on the mixture, per volume.
  if (followsVolumeHistory(data->options)) dPdt = -data->gas->pressure() * data->scratch.volumeRate;
  reactorSourceTerms(data, p, wdot, dPdt, rates);
}
