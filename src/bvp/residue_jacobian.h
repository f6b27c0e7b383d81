// The band Jacobian of residueKS by forward differences, one column at a
// time, evaluating only the points the column reaches.
//
// Point h's residual reads the state of point h, the state of point h - 1
// (linearly, in the backward differences) and the tau of point h + 1. So
// perturbing entry m of point p changes the rows of point p, entry m of
// point p + 1 and, for a tau, the tau row of point p - 1; the rest of the
// residual is unchanged, and only for a temperature or mass fraction (and,
// under an imposed history, for a tau, which moves the point's pressure) do
// the reactor rates need a fresh evaluation (at point p). The grouped band
// differences of SUNDIALS (and of the sensitivity phase) perturb columns at
// least a band width apart, so that no point sees two of them: every entry
// they compute is this column's own difference. Filling the columns one by
// one with the same increments therefore gives the same matrix, value for
// value, at a cost of one rate evaluation per temperature or mass fraction
// instead of one full residual per column group.
#pragma once

#include <nvector/nvector_serial.h>
#include <sundials/sundials_matrix.h>

struct UserData;

// How the reactor rates of a perturbed point are had: evaluated afresh (the
// matrix described above, value for value), or linearised with Cantera's
// analytic rate derivatives (reactor/reactor_jacobian.h), one evaluation per
// point instead of one per temperature or mass fraction.
enum class RateDerivatives { differences, analytic };

// Fills J, a band matrix (any half-bandwidths of at least nvar + 1) or a
// point matrix of the grid's points (numerics/point_matrix.h), with
// (F(u + inc_j e_j) - F0) / inc_j in every row of column j's band, where
// F0 = residueKS(u) and inc_j = sqrtEps max(|u_j|, 1 / |scale_j|). Returns 0,
// -1 after a CanteraError (printed as residueKS prints it; the columns from
// the failing one on are then left as they were), or -2 when the kinetics
// has no analytic derivatives (nothing printed).
int fillBandJacobianByColumns(UserData* data, N_Vector u, N_Vector F0, N_Vector scale, SUNMatrix J,
                              RateDerivatives how = RateDerivatives::differences);

// KINSOL's Jacobian function (KINLsJacFn) over fillBandJacobianByColumns
// with unit scaling and the analytic rate derivatives; with the differences
// (the values of KINSOL's own band difference quotients) for a mechanism
// whose kinetics cannot give them.
int residueKSJacobian(N_Vector u, N_Vector fu, SUNMatrix J, void* user_data, N_Vector tmp1,
                      N_Vector tmp2);
