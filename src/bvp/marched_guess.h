// An initial guess for the boundary value solve that already satisfies every
// point's equations but the end condition, nearly: for a fixed tau the
// backward differences are lower block triangular, so they can be solved one
// point after the other from the initial state, as an implicit integration
// over the grid's own intervals would; tau is then adjusted until the last
// point's temperature meets Tlast. Newton's method on the whole problem then
// starts inside its basin even where the trajectory's samples lie outside it.
#pragma once

#include <nvector/nvector_serial.h>

struct UserData;

// Replaces the points of u (its states started from, point by point, and its
// tau) by the marched solution whose last temperature is Tlast within
// marchTemperatureTolerance. False, with u partly overwritten, when a point's
// Newton iteration fails or no tau brackets Tlast.
bool marchInitialGuess(UserData* data, N_Vector u);

// K: how close the march brings the last point's temperature to Tlast
// before Newton's method on the whole problem takes over.
constexpr double marchTemperatureTolerance = 1e-3;
