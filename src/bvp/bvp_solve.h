// Solves the boundary value problem with KINSOL and prints its delay.
#pragma once

#include <nvector/nvector_serial.h>

#include "core/handles.h"

struct UserData;

// Bytes a solve on `points` grid points needs at most: the Jacobian's point
// blocks (bvp/jacobian_blocks.h), KINSOL's vectors and the Jacobian's scratch.
double boundaryValueSolveBytes(UserData* data, long points);

// Solves residueKS(*u) = 0 in place starting from the initial guess; sets
// bvpSuccess, closes output.dat and prints the statistics of the solve that
// counted. When plain Newton steps fail, retries with a line search from the
// same guess, then on a grid twice as dense; when those fail or land more
// than maxDelayDisagreement off, on the trajectory integrated again, on grids
// that also sample the first microsecond, ever denser, from a guess marched
// point by point (*u, the grid and the sizes are replaced), with a note on
// standard error for each retry and one for the retry that converged. An
// object that cannot be allocated ends the solve (bvpFailure memory),
// reported once.
void solveBoundaryValueProblem(UserData* data, Vector* u);
