// Right-hand side of the homogeneous adiabatic reactor (CVODE's RhsFn).
#pragma once

#include <nvector/nvector_serial.h>

// Derivatives of temperature and mass fractions at time t. In constant-volume
// mode leaves the state's pressure in the record's P; with an imposed history
// leaves the imposed P and dPdt. Returns 0, or -1 on a CanteraError.
int residue(double t, N_Vector y, N_Vector ydot, void* user_data);
