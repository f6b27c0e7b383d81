// Reference results computed independently with Cantera's own reactor network.
#pragma once

#include <string>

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
