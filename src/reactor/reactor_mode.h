// The reactor's closure at a time: the imposed pressure's rise rate (-d,
// --pressure-rise), or the density and volume rate of a volume history
// (--volume-history); what the state functions read from the record's
// scratch for an evaluation at that time.
#pragma once

#include "reactor/trajectory_quantity.h"

struct UserData;

// Sets the scratch's dPdt (imposed pressure; else 0), rho and volumeRate
// (closed reactors) for an evaluation at t; returns the imposed pressure
// (Pa), or the run's pressure where none is imposed.
double closeReactorAt(UserData* data, double t);

// The closed reactor's density over time and its first two derivatives:
// rho0 at constant volume, rho0 V(0)/V(t) under a volume history. Only for
// the closed modes.
QuantityDerivatives closedDensity(const UserData* data, double t);
