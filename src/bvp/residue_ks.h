// Residual of the ignition delay boundary value problem (KINSOL's SysFn).
#pragma once

#include <nvector/nvector_serial.h>

#include "core/user_data.h"

// Initial conditions at point 0, backward-difference reactor equations on the
// normalised grid with sources at the later point, a common tau, and the end
// condition T = Tlast (the last sample's temperature) at the last point. With sensitivityMode set,
// reaction rxnIndex runs 1 + sqrtEps times faster for this one evaluation. Returns 0, or -1 on a
// CanteraError.
int residueKS(N_Vector u, N_Vector F, void* user_data);

// residueKS with reaction k's rate 1 + sqrtEps times faster for this one
// evaluation: the way every perturbed evaluation is made. Leaves
// sensitivityMode set and rxnIndex = k.
int perturbedResidueKS(UserData* data, int k, N_Vector u, N_Vector F);

// The pieces of residueKS, for callers that evaluate a few points at a time
// (the band Jacobians). Each gives the same values residueKS gives there.
//
// The pressure (Pa) that closes the state `point` of point h: under an
// imposed history the history's pressure at the point's own time, its tau
// times grid[h] (dPdt set to the history's rate there, both kept in Pgrid
// and dPdtGrid), so that the pressure moves with tau; else P.
double pointPressure(UserData* data, int h, const double* point);

// Reactor rates at point h >= 1 (tau times them is the source term), into
// nvar values: the state cur closed by the run's mode (and, under an imposed
// history, dPdt set to that of point h). Throws CanteraError.
void pointRates(UserData* data, int h, const double* cur, double* rates);

// Residual of point h >= 1 from its rates: backward differences against the
// previous point on the normalised grid less tau times the rates, then the
// tau equation (tau constant; at the last point, T = Tlast instead). rates
// may be f itself.
void pointResidualFromRates(const UserData* data, int h, const double* cur, const double* prev,
                            const double* rates, double* f);

// Residual of point 0 (the initial state and the first tau equation); u is
// the whole solution vector.
void initialPointResidual(const UserData* data, const double* u, double* f);

// Half-bandwidth of KINSOL's Jacobian: one diagonal wider on each side than
// the residual couples (a point reaches back one point, nvar + 1 entries).
inline int solverHalfBandwidth(const UserData* data) { return data->layout.pointSize() + 1; }

// Half-bandwidth of the sensitivity Jacobian: exactly the residual's coupling,
// one point's length, nvar + 1.
inline int sensitivityHalfBandwidth(const UserData* data) { return data->layout.pointSize(); }
