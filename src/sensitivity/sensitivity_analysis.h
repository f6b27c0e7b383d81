// The sensitivity phase: band Jacobian, reaction sensitivities, the reports.
#pragma once

#include <vector>

#include <nvector/nvector_serial.h>

#include "sensitivity/band_jacobian.h"
#include "sensitivity/rate_sensitivities.h"

struct UserData;

// Normalised sensitivities d ln tau / d ln m_k of every reaction about the
// converged boundary value solution u, after their error estimate (a note
// when none could be made); writes both sensitivity files and closes them. One transposed solve
// gives every S_k, with right-hand sides from the rates of progress (rate_sensitivities.h); with -S
// the responses are solved in blocks of right-hand sides.
void runSensitivityAnalysis(UserData* data, N_Vector u);

// The same without the error estimate (grid_error_estimate.h), which the
// caller made or judged it could not make.
void computeBoundaryValueSensitivities(UserData* data, N_Vector u);

// The phase's parts, for other ways of reaching the same S_k.
//
// What the transposed solve leaves for the reports that reuse it: the
// chemistry of every point and lambda (null when there is none).
struct SensitivityAdjoint {
  PointChemistry chem;
  const double* lambda = nullptr;
};
using SensitivityBuilder = void (*)(UserData*, N_Vector, SensitivityWork*);
using SensitivityLoop = void (*)(UserData*, N_Vector, SensitivityWork*, std::vector<double>& S,
                                 std::vector<int>& order, SensitivityAdjoint*);

// The phase with `build` making the factored Jacobian and `loop` the S_k.
void runSensitivityPhase(UserData* data, N_Vector u, SensitivityBuilder build,
                         SensitivityLoop loop);

// Reaction k's result: S[k], its line, and with -S its species block from the
// response x (none when x is null: a reaction the report leaves out). Returns false on a NaN (said so), which ends the phase.
bool reportReaction(UserData* data, int k, double Sk, N_Vector u, N_Vector x,
                    std::vector<double>& S, std::vector<int>& order);
