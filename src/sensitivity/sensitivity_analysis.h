// The sensitivity phase: band Jacobian, one solve per reaction, the reports.
#pragma once

#include <nvector/nvector_serial.h>

struct UserData;

// Normalised sensitivities d ln tau / d ln m_k of every reaction about the
// converged boundary value solution u; writes both sensitivity files and
// closes them.
void runSensitivityAnalysis(UserData* data, N_Vector u);
