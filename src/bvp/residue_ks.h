// Residual of the ignition delay boundary value problem (KINSOL's SysFn).
#pragma once

#include <nvector/nvector_serial.h>

// Initial conditions at point 0, backward-difference reactor equations on the
// normalised grid with sources at the later point, a common tau, and the end
// condition T = Tign at the last point. With sensitivityMode set, reaction
// rxnIndex runs 1 + sqrtEps times faster for this one evaluation. Returns 0,
// or -1 on a CanteraError.
int residueKS(N_Vector u, N_Vector F, void* user_data);
