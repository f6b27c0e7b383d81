/*
 * Checks the end time and the three tolerances against their inclusive ranges, stopping at the
 * first value outside, so one call reports at most one error.
 */
#include "input_limits.h"

#include <cstdio>

#include "core/diagnostics.h"
#include "core/user_data.h"

namespace {

bool within(double value, double lo, double hi, const char* what, const char* unit = "",
            const char* besides = "") {
  // NaN fails both comparisons and so is refused like any value out of range.
  if (value >= lo && value <= hi) {
    return true;
  }
  printDiagnostic("Error: %s must be a number%s from %g to %g%s, not %g\n", what, unit, lo, hi,
                  besides, value);
  return false;
}

}  // namespace

bool inputsWithinLimits(const UserData* data) {
  const char* endTime = data->options.imposedPdt
                            ? "the end time taken from dPdt.dat (its last time)"
                            : "the total simulation time (-t)";
  // An end time of 0 or less skips only its own range check: 0 passes, 1e-13 is refused as below
  // 1e-12, and the tolerances are checked either way.
  return (data->options.t1 <= 0.0 ||
          within(data->options.t1, minEndTime, maxEndTime, endTime, " of seconds",
                 " (or 0 or less, for no integration)")) &&
         within(data->options.atol, minAbsoluteTolerance, maxAbsoluteTolerance,
                "the absolute tolerance (-a)") &&
         within(data->options.rtol, minRelativeTolerance, maxRelativeTolerance,
                "the relative tolerance (-r)") &&
         within(data->options.ftol, minFunctionTolerance, maxFunctionTolerance,
                "the function tolerance (-f)");
}
