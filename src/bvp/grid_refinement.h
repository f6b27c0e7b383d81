// A grid twice as dense for a boundary value solve that failed on the
// sampled one.
#pragma once

#include <nvector/nvector_serial.h>

#include "core/handles.h"

struct UserData;

// Replaces *u by `guess` with a point inserted halfway between every two
// neighbours (states and times averaged, pressures taken from the history
// at the new times), and grid, Pgrid, dPdtGrid, npts and NEQ to match.
// Returns 0, or 1 (reported: memory_need.h) when a vector cannot be created.
int refineGrid(UserData* data, N_Vector guess, Vector* u);
