/*
 * Screens a run's initial pressure and temperature, printing an error and returning false when one
 * is out of range. The force option makes both checks pass. Pressure has only an upper bound here,
 * while the temperature bounds come from the gas through thermoRange and are inclusive.
 */
#include "plausibility.h"

#include <string>

#include "core/constants.h"
#include "core/diagnostics.h"
#include "core/ideal_gas_mix.h"
#include "core/input_limits.h"
#include "core/user_data.h"

namespace {

// atm: the lowest pressure that a value in Pa is suggested as.
const double leastSuggestedPressure = 0.1;

}  // namespace

TemperatureRange thermoRange(const IdealGasMix& gas) { return {gas.minTemp(), gas.maxTemp()}; }

bool plausiblePressure(const UserData* data) {
  const Options& o = data->options;
  const double atm = o.P / oneAtmosphere;
  if (o.force || atm <= maxPlausiblePressure) {
    return true;
  }
  // The value read as Pa, when that is a pressure a run would take.
  std::string meant;
  // atm is the number as given, so dividing it once more reads it as Pa: 101325 becomes 1 atm. The
  // hint appears only if that result is itself acceptable.
  const double asPascal = atm / oneAtmosphere;
  if (asPascal >= leastSuggestedPressure && asPascal <= maxPlausiblePressure) {
    char text[96];
    snprintf(text, sizeof text, " Did you mean %.4g atm (%g Pa)?", asPascal, atm);
    meant = text;
  }
  // Both texts take the same five arguments in the same order, as the one print call below serves
  // either.
  const char* form = o.imposedPdt
                         ? "Error: the pressures of dPdt.dat are in atm; its first, %g atm, is "
                           "%.3g Pa, above the %g atm accepted without --force.%s Give --force "
                           "to run at %g atm anyway\n"
                         : "Error: -P is in atm; %g atm is %.3g Pa, above the %g atm accepted "
                           "without --force.%s Give --force to run at %g atm anyway\n";
  printDiagnostic(form, atm, o.P, maxPlausiblePressure, meant.c_str(), atm);
  return false;
}

bool plausibleTemperature(const UserData* data, const char* mech) {
  const Options& o = data->options;
  const TemperatureRange range = thermoRange(*data->gas);
  if (o.force || (o.T0 >= range.lo && o.T0 <= range.hi)) {
    return true;
  }
  // With crossed limits, say 1000 K above 800 K, no temperature can pass, so this case comes first
  // and does not advise choosing one in range.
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
