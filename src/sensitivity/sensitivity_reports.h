// speciesSensitivities.dat and ignitionSensitivities.dat.
#pragma once

#include <vector>

#include <nvector/nvector_serial.h>

struct UserData;

// Block of reaction k: d ln T / d ln m_k and d ln Y / d ln m_k at every grid
// point, from the response x about the solution u.
void writeSpeciesSensitivityBlock(UserData* data, int k, N_Vector u, N_Vector x);

// One line per reaction, in the order of rxnOrder.
void writeIgnitionSensitivities(UserData* data, const double* ignSens, const int* rxnOrder);

// Reaction k's result: its line, and with -S its species block from x (the
// response about u). Returns false on a NaN, which ends the phase.
bool reportReaction(UserData* data, int k, double Sk, N_Vector u, N_Vector x,
                    std::vector<double>& ignSens, std::vector<int>& rxnOrder);
