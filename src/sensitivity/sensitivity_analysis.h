// The sensitivity phase: band Jacobian, reaction sensitivities, the reports.
#pragma once

#include <nvector/nvector_serial.h>

struct UserData;

// Normalised sensitivities d ln tau / d ln m_k of every reaction about the
// converged boundary value solution u; writes both sensitivity files and
// closes them. One transposed solve gives every S_k, with right-hand sides
// from the rates of progress (rate_sensitivities.h); with -S the responses
// are solved in blocks of right-hand sides.
void runSensitivityAnalysis(UserData* data, N_Vector u);

// The same phase by the straightforward method: one perturbed residual and
// one band solve per reaction. Kept as the reference the tests compare the
// phase against.
void runSensitivityAnalysisPerReaction(UserData* data, N_Vector u);
