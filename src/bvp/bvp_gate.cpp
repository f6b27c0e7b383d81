/*
 * Judges the boundary value solve before and after it runs. Beforehand, the integration's gates
 * and results are turned into one skip reason, which two lookups translate into a sentence or a
 * short word. Afterwards, the converged delay is compared with the integration's, either silently
 * or with an error message.
 */
#include "bvp_gate.h"

#include <cmath>
#include <cstdio>

#include "core/diagnostics.h"
#include "core/user_data.h"

BvpSkip boundaryValueSkip(const UserData* data) {
  // The order of the tests decides which reason is given when several hold: a mixture that cannot
  // ignite also has no delay, and is reported as the former.
  if (!data->gates.ivpSuccess) {
    return data->options.t1 > 0.0 ? BvpSkip::integrationFailed : BvpSkip::noIntegration;
  }
  if (data->gates.cannotIgnite) {
    return BvpSkip::noHeatRelease;
  }
  // The samples then end at t1, not before an ignition: tau would be no delay.
  if (!data->results.ignitionDelay) {
    return BvpSkip::noIgnition;
  }
  if (data->layout.npts < 2) {
    return BvpSkip::tooFewPoints;
  }
  return BvpSkip::none;
}

const char* boundaryValueSkipReason(BvpSkip why) {
  // There is no default case, so a compiler that checks enum switches can point out a reason
  // without a text.
  switch (why) {
    case BvpSkip::noIntegration: return "No integration (-t 0 or less)";
    case BvpSkip::integrationFailed: return "The integration stopped before the end time";
    case BvpSkip::noHeatRelease: return "The mixture releases no heat and cannot ignite";
    case BvpSkip::noIgnition: return "No ignition within the simulated time";
    case BvpSkip::tooFewPoints:
      return "Too few points in the trajectory for the boundary value problem";
    case BvpSkip::noMemory: return "Not enough memory for the boundary value problem";
    case BvpSkip::none: break;
  }
  return nullptr;
}

const char* boundaryValueSkipWord(BvpSkip why) {
  switch (why) {
    case BvpSkip::noIntegration: return "no integration";
    case BvpSkip::integrationFailed: return "integration failed";
    case BvpSkip::noHeatRelease: return "no heat release";
    case BvpSkip::noIgnition: return "no ignition";
    case BvpSkip::tooFewPoints: return "too few points";
    case BvpSkip::noMemory: return "not enough memory";
    case BvpSkip::none: break;
  }
  return nullptr;
}

bool delaysAgree(double kinsolDelay, double ignitionDelay) {
  // With an integration delay of 1.0e-3 s, delays from about 5.0e-4 to 1.5e-3 s pass. A NaN ratio
  // fails the comparison and so counts as disagreement.
  return std::fabs(kinsolDelay / ignitionDelay - 1.0) <= maxDelayDisagreement;
}

bool kinsolDelayAgrees(const UserData* data) {
  // Both delays must be set before the call, since neither optional is checked.
  const double kinsolDelay = *data->results.kinsolDelay;
  const double ignitionDelay = *data->results.ignitionDelay;
  if (delaysAgree(kinsolDelay, ignitionDelay)) {
    return true;
  }
  printDiagnostic(
      "Error: the boundary value solve converged to an ignition delay of %.6e s, more than "
      "%.0f %% away from the integration's %.6e s: the solve counts as failed, and no "
      "sensitivities are computed\n",
      kinsolDelay, 100 * maxDelayDisagreement, ignitionDelay);
  return false;
}
