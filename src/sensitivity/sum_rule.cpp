/*
 * Adds up the ranked S_k and prints a warning when the total strays from -1, leaving the results
 * unchanged.
 */
#include "sum_rule.h"

#include <cmath>

#include "core/diagnostics.h"
#include "core/user_data.h"

void checkSumRule(UserData* data) {
  const Results& r = data->results;
  if (!r.ranked || r.ranked->empty() ||
      (data->options.imposedPdt && !data->options.constantVolume)) {
    return;
  }
  double sum = 0.0;
  for (const RankedSensitivity& s : *r.ranked) sum += s.S;
  // A sum of -0.9997 is 3e-4 off and warns, -0.99995 passes; a NaN fails the comparison and so
  // warns too.
  if (std::fabs(sum + 1.0) <= sumRuleTolerance) return;
  printDiagnostic(
      "Warning: the adjoint's S_k add up to %.6f, not -1 within %g as every rate made m times "
      "faster makes the run m times faster at constant %s: the integration is not converged "
      "(its delay is off too); tighten -a (now %g), or -r (now %g)\n",
      sum, sumRuleTolerance, data->options.constantVolume ? "volume" : "pressure",
      data->options.atol, data->options.rtol);
}
