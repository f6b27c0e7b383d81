// Error estimates of the S_k from a second, cheaper solve (ErrorReference).
//
// Both methods' errors are first order in what the second solve changes: the
// boundary value method's in the grid spacing (the second solve with the
// midpoints, half the spacing: factor 1/2, grid_error_estimate.h), the
// adjoint's in the backward tolerance (the second pass at a tolerance ten
// times looser: factor 10, integration_adjoint.h). With S_k = S* + e and the
// second solve's S' = S* + factor e, the run's error is
//   e = (S' - S_k) / (factor - 1),
// signed: S_k less its converged value, so that S_k - e is the extrapolated
// value.
#pragma once

#include <optional>
#include <vector>

#include "core/results.h"

// The estimate of S_k's error for reaction k; none without a reference.
std::optional<double> estimatedError(const std::optional<ErrorReference>& reference, int k,
                                     double Sk);

// Every entry's error (its reaction's) from the reference; none without one.
void attachErrorEstimates(const std::optional<ErrorReference>& reference,
                          std::vector<RankedSensitivity>* ranked);
