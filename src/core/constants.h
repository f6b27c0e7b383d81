// Physical constants shared by the reactor equations and the input handling.
#pragma once

#include <cmath>

#include "cantera/base/ct_defs.h"

// Gas constant, J/(kmol K): the value of the ideal-gas pressure in both residuals.
constexpr double gasConstant = 8314.4621;

// Cantera's own gas constant, J/(kmol K): the value of its phase's equation
// of state and of its h/RT, which the derivatives of the phase's state use.
// It differs from gasConstant in the eighth digit.
inline const double phaseGasConstant = Cantera::GasConstant;

// The ignition threshold lies this fraction of the way from T0 to the
// adiabatic equilibrium temperature: Tign = T0 + ignitionFraction (Teq - T0).
constexpr double ignitionFraction = 0.2;

// Pascals per standard atmosphere: every pressure the user gives is in atm.
constexpr double oneAtmosphere = 101325.0;

// The unit roundoff of a double, and the relative increment of every forward
// difference quotient: its square root.
inline const double machineEps = 2.220446049250313e-16;
inline const double sqrtEps = std::sqrt(machineEps);
