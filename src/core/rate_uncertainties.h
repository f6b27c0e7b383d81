// The uncertainties of the rate constants a run budgets the delay's
// uncertainty from (--uncertainty FILE), as read at the gas set-up.
#pragma once

#include <string>
#include <vector>

struct RateUncertainty {
  int reaction = 0;    // index from 0
  double sigma = 0.0;  // standard deviation of ln k
  std::string source;  // the file's row that gave it: "row 3", "row 5 (*:falloff)"
};

struct RateUncertainties {
  std::string path;                    // the file, as given
  std::string column;                  // "f" or "UF": how the file gives them
  std::vector<RateUncertainty> rates;  // in reaction order; reactions without one left out
};
