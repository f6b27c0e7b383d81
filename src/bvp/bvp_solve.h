// Solves the boundary value problem with KINSOL and prints its delay.
#pragma once

#include <nvector/nvector_serial.h>

struct UserData;

// Solves residueKS(u) = 0 in place starting from the initial guess; sets
// bvpSuccess, closes output.dat and prints the statistics.
void solveBoundaryValueProblem(UserData* data, N_Vector u);
