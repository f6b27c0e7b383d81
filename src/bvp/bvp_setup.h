// The boundary value problem's initial guess and normalised grid.
#pragma once

#include <nvector/nvector_serial.h>

#include "core/handles.h"

struct UserData;

// From the kept samples: the grid's size, the solution vector *u, tau, the
// end temperature Tlast, grid and (with -d) Pgrid / dPdtGrid; releases the
// pressure-history columns. Returns 0, or 1 when the vectors cannot be had
// (reported: memory_need.h).
int setupBoundaryValueProblem(UserData* data, N_Vector sampleStore, Vector* u);

// The same from `count` samples (each a state and its time, the last one at
// ignition), replacing *u, the grid and the sizes only when every vector
// could be had; the pressure-history columns are left alone.
int useSampledGrid(UserData* data, const double* samples, int count, Vector* u);
