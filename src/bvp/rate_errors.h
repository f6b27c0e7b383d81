// How the Jacobian fills of the boundary value residual report the rates'
// errors: as residueKS prints them, and a kinetics without analytic
// derivatives apart (its callers fall back to differences).
#pragma once

#include <cstdio>

#include "cantera/base/ctexceptions.h"
#include "core/console.h"

// fill()'s own status, or -2 after a NotImplementedError (nothing printed),
// -1 after another CanteraError (printed).
template <class Fill>
int catchRateErrors(Fill fill) {
  try {
    return fill();
  } catch (Cantera::NotImplementedError&) {
    return -2;
  } catch (Cantera::CanteraError& err) {
    printOut("Error:\n%s\n", err.what());
    return -1;
  }
}
