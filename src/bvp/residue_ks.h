// Residual of the ignition delay boundary value problem (KINSOL's SysFn).
#pragma once

#include <nvector/nvector_serial.h>

#include "run/user_data.h"

// Initial conditions at point 0, backward-difference reactor equations on the
// normalised grid with sources at the later point, a common tau, and the end
// condition T = Tign at the last point. With sensitivityMode set, reaction
// rxnIndex runs 1 + sqrtEps times faster for this one evaluation. Returns 0,
// or -1 on a CanteraError.
int residueKS(N_Vector u, N_Vector F, void* user_data);

// residueKS with reaction k's rate 1 + sqrtEps times faster for this one
// evaluation: the way every perturbed evaluation is made. Leaves
// sensitivityMode set and rxnIndex = k.
int perturbedResidueKS(UserData* data, int k, N_Vector u, N_Vector F);

// Half-bandwidth of KINSOL's Jacobian: one diagonal wider on each side than
// the residual couples (a point reaches back one point, nvar + 1 entries).
inline int solverHalfBandwidth(const UserData* data) { return data->nvar + 2; }

// Half-bandwidth of the sensitivity Jacobian: exactly the residual's coupling,
// one point's length, nvar + 1.
inline int sensitivityHalfBandwidth(const UserData* data) { return data->nvar + 1; }
