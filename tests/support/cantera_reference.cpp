#include "cantera_reference.h"

#include <cmath>

#include "cantera/base/Solution.h"
#include "cantera/kinetics/Kinetics.h"
#include "cantera/thermo/ThermoPhase.h"
#include "cantera/zeroD/Reactor.h"
#include "cantera/zeroD/ReactorFactory.h"
#include "cantera/zeroD/ReactorNet.h"

double referenceIgnitionTemperature(const ReferenceCase& c) {
  auto gas = Cantera::newSolution(c.mechanism, "", "none")->thermo();
  gas->setState_TPX(c.T0, c.Patm * 101325.0, c.composition);
  gas->equilibrate(c.constantVolume ? "UV" : "HP");
  return c.T0 + 0.2 * (gas->temperature() - c.T0);
}

double referenceIgnitionDelay(const ReferenceCase& c, double Tign, double rtol, double atol,
                              int rxn, double multiplier, double tEnd) {
  auto sol = Cantera::newSolution(c.mechanism, "", "none");
  sol->thermo()->setState_TPX(c.T0, c.Patm * 101325.0, c.composition);
  if (rxn >= 0) {
    sol->kinetics()->setMultiplier(rxn, multiplier);
  }
  auto reactor = Cantera::newReactor4(
      c.constantVolume ? "IdealGasReactor" : "IdealGasConstPressureReactor", sol, false);
  Cantera::ReactorNet net(reactor);
  net.setTolerances(rtol, atol);
  double tPrev = 0.0, TPrev = c.T0;
  while (net.time() < tEnd) {
    double t = net.step();
    double T = reactor->temperature();
    if (T >= Tign) {
      return tPrev + (Tign - TPrev) * (t - tPrev) / (T - TPrev);
    }
    tPrev = t;
    TPrev = T;
  }
  return NAN;
}
