// The closed reactor's density over time: rho0 at constant volume, rho0
// V(0)/V(t) under a volume history; with its first two time derivatives.
#pragma once

#include "reactor/trajectory_quantity.h"

struct UserData;

// Only for the modes that hold the volume (constant volume, volume history).
QuantityDerivatives closedDensity(const UserData* data, double t);
