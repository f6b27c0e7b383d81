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
// Jacobian (half-bandwidth nvar + 1) and its LU factors: SUNDIALS's band
// solver, the straightforward method's.
void buildBandJacobian(UserData* data, N_Vector u, SensitivityWork* w);

// The same work objects and the same matrix, filled column by column
// (fillBandJacobianByColumns: only the points a column reaches are
// evaluated) and factored by LAPACK's band LU, which also solves with the
// transpose and with blocks of right-hand sides (bvp/band_lu_solver.h).
void buildFactoredBandJacobian(UserData* data, N_Vector u, SensitivityWork* w);

// Fills jac from grouped forward differences of residueKS about u; F0 must
// hold F(u). Stops at the first failed group evaluation.
void fillBandJacobian(UserData* data, N_Vector u, SensitivityWork* w);
