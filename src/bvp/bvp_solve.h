// Solves the boundary value problem with KINSOL and prints its delay.
#pragma once

#include <nvector/nvector_serial.h>

#include "core/handles.h"

struct UserData;

// Solves residueKS(*u) = 0 in place starting from the initial guess; sets
// bvpSuccess, closes output.dat and prints the statistics of the solve that
// counted. When plain Newton steps fail, retries with a line search from the
// same guess, then on a grid twice as dense (*u, the grid and the sizes are
// replaced), with a note on standard error for each retry.
void solveBoundaryValueProblem(UserData* data, Vector* u);
