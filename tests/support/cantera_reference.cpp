#include "cantera_reference.h"

#include <cmath>

#include "cantera/base/Solution.h"
#include "cantera/base/ct_defs.h"
#include "cantera/thermo/Species.h"
#include "cantera/thermo/SpeciesThermoFactory.h"
#include "cantera/thermo/SpeciesThermoInterpType.h"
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

namespace {

double delayOf(const ReferenceCase& c, std::shared_ptr<Cantera::Solution> sol, double Tign,
               double rtol, double atol, const std::vector<int>& rxns, double multiplier,
               double tEnd) {
  sol->thermo()->setState_TPX(c.T0, c.Patm * 101325.0, c.composition);
  for (int rxn : rxns) {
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

}  // namespace

double referenceIgnitionDelay(const ReferenceCase& c, double Tign, double rtol, double atol,
                              int rxn, double multiplier, double tEnd) {
  return referenceGroupIgnitionDelay(
      c, Tign, rtol, atol, rxn >= 0 ? std::vector<int>{rxn} : std::vector<int>(), multiplier, tEnd);
}

double referenceGroupIgnitionDelay(const ReferenceCase& c, double Tign, double rtol, double atol,
                                   const std::vector<int>& rxns, double multiplier, double tEnd) {
  return delayOf(c, Cantera::newSolution(c.mechanism, "", "none"), Tign, rtol, atol, rxns,
                 multiplier, tEnd);
}

ShiftedReference referenceShiftedIgnition(const ReferenceCase& c, const std::string& species,
                                          double dH, double rtol, double atol) {
  auto sol = Cantera::newSolution(c.mechanism, "", "none");
  auto thermo = sol->thermo();
  size_t k = thermo->speciesIndex(species);
  auto original = thermo->species(k);
  // The constant of h/R in each NASA7 range: a6, the sixth coefficient.
  Cantera::AnyMap parameters = original->thermo->parameters();
  parameters.applyUnits();
  auto ranges = parameters["data"].asVector<std::vector<double>>();
  for (auto& a : ranges) a.at(5) += dH / Cantera::GasConstant;
  parameters["data"] = ranges;
  auto shifted = std::make_shared<Cantera::Species>(original->name, original->composition,
                                                    original->charge, original->size);
  shifted->thermo = Cantera::newSpeciesThermo(parameters);
  thermo->modifySpecies(k, shifted);
  sol->kinetics()->invalidateCache();

  thermo->setState_TPX(c.T0, c.Patm * 101325.0, c.composition);
  thermo->equilibrate(c.constantVolume ? "UV" : "HP");
  double Tign = c.T0 + 0.2 * (thermo->temperature() - c.T0);
  return {Tign, delayOf(c, sol, Tign, rtol, atol, {}, 1.0, 1.0)};
}
