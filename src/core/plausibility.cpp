/*
 * Checks the starting temperature against the interval the gas's thermodynamic data cover, with a
 * separate error for an empty interval.
 */
#include "plausibility.h"

#include <string>

#include "core/constants.h"
#include "core/diagnostics.h"
#include "core/ideal_gas_mix.h"
#include "core/input_limits.h"
#include "core/user_data.h"

TemperatureRange thermoRange(const IdealGasMix& gas) { return {gas.minTemp(), gas.maxTemp()}; }

bool plausibleTemperature(const UserData* data, const char* mech) {
  const Options& o = data->options;
  // The gas must be loaded by now: it is dereferenced even under --force.
  const TemperatureRange range = thermoRange(*data->gas);
  // Both limits are themselves accepted; a NaN T0 fails the comparisons and is refused.
  if (o.force || (o.T0 >= range.lo && o.T0 <= range.hi)) {
    return true;
  }
  // No T0 can pass an empty range: with lo 1000 and hi 800, 900 fails the lower test, so only
  // --force is offered.
  if (range.lo > range.hi) {
    printDiagnostic(
        "Error: the thermodynamic data of the species of '%s' share no temperature: the "
        "highest of their lower limits, %g K, is above the lowest of their upper limits, %g K. "
        "Give --force to run at %g K anyway\n",
        mech, range.lo, range.hi, o.T0);
    return false;
  }
  printDiagnostic(
      "Error: -T is in K; %g K is outside %g K to %g K, where the thermodynamic data of every "
      "species of '%s' are valid. Give a temperature in that range, or --force to run with the "
      "data extrapolated\n",
      o.T0, range.lo, range.hi, mech);
  return false;
}
