// speciesSensitivities.dat and ignitionSensitivities.dat.
#pragma once

#include <nvector/nvector_serial.h>

struct UserData;

// Block of reaction k: d ln T / d ln m_k and d ln Y / d ln m_k at every grid
// point, from the response x about the solution u.
void writeSpeciesSensitivityBlock(UserData* data, int k, N_Vector u, N_Vector x);

// One line per reaction, in the order of rxnOrder.
void writeIgnitionSensitivities(UserData* data, const double* ignSens, const int* rxnOrder);
