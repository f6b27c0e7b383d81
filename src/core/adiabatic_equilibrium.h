// The adiabatic equilibrium of an ideal gas, enthalpy and pressure held (or
// internal energy and density), by Gordon and McBride's Newton iteration on
// the element potentials, the total moles and ln T from a fixed estimate.
// Cantera's own solver spends nearly all its time on a large mechanism in
// its initial estimate, which grows faster than the square of the species
// count (1.3 s at 2,115 species, 3.6 s at 7,171).
#pragma once

#include "cantera/thermo/ThermoPhase.h"

// Puts the ideal-gas phase in the adiabatic equilibrium of its current state
// (T, P or density, composition), converged until the Newton steps of ln T
// and of every mole number that counts fall below 1e-12. Species of an
// element the mixture lacks stay absent. Returns false, the state as it was,
// for a phase with charged species or when the iteration does not converge.
bool equilibrateIdealGasAdiabatic(Cantera::ThermoPhase& gas, bool constantVolume);
