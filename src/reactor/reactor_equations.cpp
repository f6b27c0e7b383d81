/*
 * Computes the reactor's dT/dt and dY/dt, plus the pieces its derivatives and adjoint products
 * reuse. The gas object carries the state, so reactorRates must set it before reading properties
 * and production rates. The energies sit in the Reactor's own buffer, so a later read through the
 * same buffer overwrites those of an earlier ReactorPoint.
 */
#include "reactor_equations.h"

#include "core/constants.h"
#include "core/ideal_gas_mix.h"
#include "core/layout.h"

namespace {

int speciesOf(const Reactor& r) { return static_cast<int>(r.gas->nSpecies()); }

}  // namespace

void setReactorState(const Reactor& r, double T, const double* Y, double P) {
  IdealGasMix* gas = r.gas;
  // Composition and temperature go in before the pressure, because the density derived from P
  // depends on both.
  gas->setMassFractions_NoNorm(Y);
  gas->setTemperature(T);
  if (closedMode(r.mode)) {
    gas->setDensity(r.density);
  } else {
    // The ideal-gas phase turns the pressure into rho = P W / (R T).
    gas->setPressure(P);
  }
}

ReactorPoint readReactorPoint(const Reactor& r) {
  const IdealGasMix* gas = r.gas;
  const bool constantVolume = closedMode(r.mode);
  ReactorPoint p;
  p.T = gas->temperature();
  p.rho = gas->density();
  double cMolar = constantVolume ? gas->cv_mole() : gas->cp_mole();
  double* e = r.energies;
  gas->getEnthalpy_RT(e);
  if (constantVolume) {
    // u_k = h_k - R T for an ideal gas.
    const int nsp = speciesOf(r);
    for (int k = 0; k < nsp; k++) {
      // Energies are held over R T, so the subtracted R T is 1: an enthalpy of 3.5 leaves 2.5.
      e[k] -= 1.0;
    }
  }
  p.c = cMolar / gas->meanMolecularWeight();
  p.e = e;
  return p;
}

void reactorSourceTerms(const Reactor& r, const ReactorPoint& p, const double* wdot, double dPdt,
                        double* rates) {
  const IdealGasMix* gas = r.gas;
  const int nsp = speciesOf(r);
  double heatRelease = 0.0;  // sum_k wdot_k e_k T, W/m3 over R
  for (int k = 0; k < nsp; k++) {
    // Species k: its mass production over the density.
    rates[Layout::Yindex + k] = gas->molecularWeight(k) * wdot[k] / p.rho;
    heatRelease += wdot[k] * p.e[k] * p.T;
  }
  // Energy: compression work less the chemical heat release, per heat capacity.
  rates[Layout::Tindex] = (dPdt - gasConstant * heatRelease) / (p.rho * p.c);
}

// Quotient rule on dT/dt = N / D with D = rho c, at fixed T and energies: dN = -R T eDw. With D =
// 2, rateT = 3, dN = 0 and dD = 1 it gives -1.5.
double energyRateChange(const ReactorPoint& p, double eDw, double rateT, double dD) {
  return (-gasConstant * p.T * eDw - rateT * dD) / (p.rho * p.c);
}

double energyWeight(const ReactorPoint& p, double lambdaT) {
  return lambdaT * gasConstant * p.T / (p.rho * p.c);
}

// g[i] is the derivative of lambda . rates by wdot[i], so g . wdot gives lambda . rates without
// the dPdt term.
void sourceTermsTranspose(const Reactor& r, const ReactorPoint& p, const double* lambda,
                          double* g) {
  const double energy = energyWeight(p, lambda[Layout::Tindex]);
  const int nsp = speciesOf(r);
  for (int i = 0; i < nsp; i++) {
    g[i] = lambda[Layout::Yindex + i] * r.gas->molecularWeight(i) / p.rho - energy * p.e[i];
  }
}

void reactorRates(const Reactor& r, double T, const double* Y, double P, double dPdt,
                  double* rates) {
  setReactorState(r, T, Y, P);
  ReactorPoint p = readReactorPoint(r);
  r.gas->getNetProductionRates(r.wdot);
  // Replaces the caller's dPdt, using the pressure of the state just set; a growing volume makes
  // it negative and cools the gas.
  if (r.mode == ReactorMode::movingVolume) dPdt = -r.gas->pressure() * r.volumeRate;
  reactorSourceTerms(r, p, r.wdot, dPdt, rates);
}
