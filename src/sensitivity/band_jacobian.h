// The sensitivity phase's work objects and the factored band Jacobian of the
// boundary value residual at the converged solution.
#pragma once

#include <nvector/nvector_serial.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>

struct UserData;

struct SensitivityWork {
  SUNMatrix sensJac = nullptr;
  N_Vector F0 = nullptr;
  N_Vector Ftemp = nullptr;
  N_Vector utemp = nullptr;
  N_Vector scale = nullptr;
  SUNLinearSolver sensLS = nullptr;
};

// Creates the work objects, F0 = F(u), the grouped forward-difference band
// Jacobian (half-bandwidth nvar + 1) and its LU factors.
void buildBandJacobian(UserData* data, N_Vector u, SensitivityWork* w);

// Fills jac from grouped forward differences of residueKS about u; F0 must
// hold F(u). Stops at the first failed group evaluation.
void fillBandJacobian(UserData* data, N_Vector u, SensitivityWork* w);
