// How a rate evaluation fails: Cantera's error printed as the line "Error:"
// and its text on standard output, the evaluation returning its failure to
// the solver that called it. Every residual, Jacobian and sensitivity that
// evaluates rates reports their errors so.
#pragma once

#include "cantera/base/ctexceptions.h"
#include "core/console.h"

// Prints `err` as a failed rate evaluation does.
inline void reportRateError(const Cantera::CanteraError& err) {
  printOut("Error:\n%s\n", err.what());
}

// fill()'s own status, or -2 after a NotImplementedError (nothing printed: a
// kinetics without analytic derivatives, whose callers fall back to
// differences), -1 after another CanteraError (reportRateError).
template <class Fill>
int catchRateErrors(Fill fill) {
  try {
    return fill();
  } catch (Cantera::NotImplementedError&) {
    return -2;
  } catch (Cantera::CanteraError& err) {
    reportRateError(err);
    return -1;
  }
}
