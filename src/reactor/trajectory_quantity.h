// The quantity an ignition definition follows (temperature, pressure or a
// species's mole fraction) and its first two time derivatives, from the
// state and its first two derivatives along the trajectory.
#pragma once

#include "core/ignition_definition.h"

struct UserData;

struct QuantityDerivatives {
  double Q = 0.0, dQ = 0.0, d2Q = 0.0;
};

// What a definition follows: the quantity, and the species index for a
// species (-1 otherwise).
struct TrackedQuantity {
  IgnitionQuantity quantity = IgnitionQuantity::temperature;
  int species = -1;
};

// Q, dQ/dt and d2Q/dt2 at time t from y, y' and y'' (nsp + 1 values each, the
// state's layout). The pressure is that of the closed reactor's density
// (constant volume, or a volume history's) at t; it is not defined at a
// constant or imposed pressure, which the definitions that follow it refuse.
QuantityDerivatives quantityDerivatives(const UserData* data, const TrackedQuantity& q, double t,
                                        const double* y, const double* dy, const double* d2y);
