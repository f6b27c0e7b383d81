/*
 * Turns the difference between two solves into a signed error for each S_k.
 */
#include "error_estimate.h"

std::optional<double> estimatedError(const std::optional<ErrorReference>& reference, int k,
                                     double Sk) {
  if (!reference || k < 0 || k >= static_cast<int>(reference->S.size())) return std::nullopt;
  // With factor 0.5, S_k = 1.2 and S' = 1.1 give 0.2.
  return (reference->S[k] - Sk) / (reference->factor - 1.0);
}

void attachErrorEstimates(const std::optional<ErrorReference>& reference,
                          std::vector<RankedSensitivity>* ranked) {
  for (RankedSensitivity& s : *ranked) s.error = estimatedError(reference, s.reaction, s.S);
}
