// How the boundary value residual and its Jacobian fills report the rates'
// errors: the line "Error:" and the error's text on standard output, or,
// while an attempt of the solve runs, kept with its KINSOL errors; a
// kinetics without analytic derivatives apart (its callers fall back to
// differences).
#pragma once

#include <cstdio>
#include <string>

#include "cantera/base/ctexceptions.h"
#include "core/console.h"
#include "core/user_data.h"

inline void reportRateError(UserData* data, const Cantera::CanteraError& err) {
  const std::string text = std::string("Error:\n") + err.what() + "\n";
  if (data->scratch.rateErrors != nullptr) {
    *data->scratch.rateErrors += text;
  } else {
    writeOut(text);
  }
}

// fill()'s own status, or -2 after a NotImplementedError (nothing printed),
// -1 after another CanteraError (printed).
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
