// Reference results computed independently with Cantera's own reactor network.
#pragma once

#include <string>
#include <vector>

struct ReferenceCase {
  std::string mechanism;
  std::string composition;
  double T0;    // K
  double Patm;  // atm
  bool constantVolume;
};

// T0 + 0.2 (Teq - T0) with Cantera's adiabatic equilibrium (HP, or UV).
double referenceIgnitionTemperature(const ReferenceCase& c);

// Time at which Cantera's IdealGasConstPressureReactor (IdealGasReactor for
// constant volume) first reaches Tign, interpolated linearly inside the step;
// reaction `rxn` (if >= 0) runs `multiplier` times its rate. NaN if never.
double referenceIgnitionDelay(const ReferenceCase& c, double Tign, double rtol, double atol,
                              int rxn = -1, double multiplier = 1.0, double tEnd = 1.0);

// The same with every reaction of `rxns` (a duplicate group, say) running
// `multiplier` times its rate.
double referenceGroupIgnitionDelay(const ReferenceCase& c, double Tign, double rtol, double atol,
                                   const std::vector<int>& rxns, double multiplier,
                                   double tEnd = 1.0);

// The case with species `species`'s enthalpy of formation raised by dH
// (J/kmol) in both ranges of its NASA polynomials, installed with Cantera's
// modifySpecies: its ignition temperature and delay, as above.
struct ShiftedReference {
  double Tign;   // K
  double delay;  // s
};
ShiftedReference referenceShiftedIgnition(const ReferenceCase& c, const std::string& species,
                                          double dH, double rtol, double atol);
