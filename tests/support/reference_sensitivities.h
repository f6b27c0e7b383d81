// The straightforward ways to the program's sensitivities, which the tests
// hold the program's own methods against: one perturbed residual and one
// band solve per reaction with SUNDIALS's grouped difference Jacobian, and
// Cantera's equilibrium with shifted enthalpies of formation.
#pragma once

#include <vector>

#include <nvector/nvector_serial.h>

#include "sensitivity/band_jacobian.h"

struct UserData;

// Shift of the enthalpy of formation for the equilibrium differences, J/kmol.
constexpr double equilibriumShift = 1e6;  // 1 kJ/mol

// Fills sensJac from grouped forward differences of residueKS about u; F0
// must hold F(u). Stops at the first failed group evaluation.
void fillBandJacobian(UserData* data, N_Vector u, SensitivityWork* w);

// The work objects, F0, that grouped Jacobian and its LU factors by
// SUNDIALS's own band solver.
void buildBandJacobian(UserData* data, N_Vector u, SensitivityWork* w);

// The sensitivity phase with one perturbed residual and one band solve per
// reaction on buildBandJacobian's factors: the same files and reports.
void runSensitivityAnalysisPerReaction(UserData* data, N_Vector u);

// dTeq/dHf_i (K per J/kmol) by Cantera's own equilibrium with species i's
// enthalpy of formation shifted by +-equilibriumShift through the
// species-thermo API (central differences), the original species restored
// after each; zero, without an equilibrium, for a species that neither is in
// the initial mixture nor can form from its elements. Throws CanteraError
// (with the thermo restored).
std::vector<double> equilibriumTemperatureDifferences(UserData* data);
