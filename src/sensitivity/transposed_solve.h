// Every S_k from one transposed solve of the boundary value Jacobian, for the
// sensitivity phase and for the error estimate's solve on the refined grid.
#pragma once

#include <nvector/nvector_serial.h>

#include "sensitivity/band_jacobian.h"
#include "sensitivity/rate_sensitivities.h"

struct UserData;

// Every S_k about u into S (nrxns values) from w's factored Jacobian: the
// chemistry of every point into *chem, then lambda (J^T lambda = e_tau) in
// w->Ftemp. Returns lambda; null when its solve failed, or when the
// chemistry failed (S then untouched). Failures are reported.
const double* sensitivitiesByAdjoint(UserData* data, N_Vector u, SensitivityWork* w,
                                     PointChemistry* chem, double* S);
