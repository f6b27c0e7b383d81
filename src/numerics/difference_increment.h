// The increment of a forward difference quotient in u_j, as SUNDIALS's own
// difference Jacobians take it.
#pragma once

#include <sundials/sundials_math.h>

#include "core/constants.h"

// sqrtEps max(|u_j|, 1 / |scale_j|).
inline double differenceIncrement(double uj, double scalej) {
  double floor = 1.0 / SUNRabs(scalej);
  return sqrtEps * (SUNRabs(uj) > floor ? SUNRabs(uj) : floor);
}
