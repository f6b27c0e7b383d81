// How a rate evaluation fails, for every residual, Jacobian and sensitivity
// that evaluates rates: Cantera's error as the line "Error:" and its text on
// standard output, or, while an attempt of the boundary value solve runs,
// kept with that attempt's KINSOL errors (printed only when no retry
// converges); the evaluation then returns its failure to its solver.
#pragma once

#include <string>

#include "cantera/base/ctexceptions.h"
#include "core/console.h"
#include "core/user_data.h"

// Prints `err`, or keeps it with the running attempt's errors.
inline void reportRateError(UserData* data, const Cantera::CanteraError& err) {
  const std::string text = std::string("Error:\n") + err.what() + "\n";
  if (data->scratch.rateErrors != nullptr) {
    *data->scratch.rateErrors += text;
  } else {
    writeOut(text);
  }
}

// fill()'s own status, or -2 after a NotImplementedError (nothing printed: a
// kinetics without analytic derivatives, whose callers fall back to
// differences), -1 after another CanteraError (reportRateError).
template <class Fill>
int catchRateErrors(UserData* data, Fill fill) {
  try {
    return fill();
  } catch (Cantera::NotImplementedError&) {
    return -2;
  } catch (Cantera::CanteraError& err) {
    reportRateError(data, err);
    return -1;
  }
}
