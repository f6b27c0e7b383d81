// The first-order uncertainty of the ignition delay from those of the rate
// constants (--uncertainty FILE): sigma^2(ln tau) = sum_j (S_j sigma_j)^2,
// sigma_j that of ln k_j, with each rate's share of the variance ranked.
//
// The file is CSV with a header: `reaction` and one of `f` (log10(k0/kmin) =
// f at 3 sigma, so sigma = f ln(10)/3) or `UF` (k0/kmin = UF at 2 sigma, so
// sigma = ln(UF)/2). A reaction is its number from 1 or its equation (spaces
// aside; an equation shared by duplicates gives all of them); `*` gives
// every reaction not otherwise given, `*:TYPE` those of Cantera's reaction
// type TYPE (`*:falloff-Troe`, or the family `*:falloff`), which wins over `*`.
#pragma once

#include <string>
#include <vector>

#include "core/rate_uncertainties.h"

struct UserData;
struct RankedSensitivity;

// Reads `text` (the file at `path`) for the reactions of `equations` and
// `types` (Cantera's Reaction::type()). Returns false with `why` the first
// fault, naming its row.
bool parseRateUncertainties(const std::string& text, const std::vector<std::string>& equations,
                            const std::vector<std::string>& types, RateUncertainties* out,
                            std::string* why);

// Reads data->options.uncertaintyFile into data->rateUncertainties for the
// gas's reactions; false after saying why on stderr.
bool loadRateUncertainties(UserData* data);

struct UncertaintyShare {
  int reaction = 0;  // index from 0
  std::string equation;
  double sigma = 0.0;     // of ln k
  double S = 0.0;         // d ln tau / d ln k
  double variance = 0.0;  // (S sigma)^2
  double share = 0.0;     // of sigma^2(ln tau)
  std::string source;
};

struct UncertaintyBudget {
  double sigmaLnTau = 0.0;
  std::vector<UncertaintyShare> shares;  // largest share first; ties in reaction order
};

// The budget of `rates` with the S_k of `ranked` (every reaction's).
UncertaintyBudget budgetUncertainty(const RateUncertainties& rates,
                                    const std::vector<RankedSensitivity>& ranked);

// After the sensitivities, with --uncertainty: the ranked block on standard
// output and uncertainty.json, staged with the run's other outputs.
void reportUncertaintyBudget(UserData* data);
