#include "bvp_gate.h"

#include <cmath>
#include <cstdio>

#include "core/user_data.h"

BvpSkip boundaryValueSkip(const UserData* data) {
  if (!data->ivpSuccess) {
    return data->t1 > 0.0 ? BvpSkip::integrationFailed : BvpSkip::noIntegration;
  }
  if (data->cannotIgnite) {
    return BvpSkip::noHeatRelease;
  }
  // The samples then end at t1, not before an ignition: tau would be no delay.
  if (!data->ignited) {
    return BvpSkip::noIgnition;
  }
  if (data->npts < 2) {
    return BvpSkip::tooFewPoints;
  }
  return BvpSkip::none;
}

const char* boundaryValueSkipReason(BvpSkip why) {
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

bool kinsolDelayAgrees(const UserData* data) {
  double off = data->kinsolDelay / data->ignitionDelay - 1.0;
  if (std::fabs(off) <= maxDelayDisagreement) {
    return true;
  }
  fflush(stdout);
  fprintf(stderr,
          "Error: the boundary value solve converged to an ignition delay of %.6e s, more than "
          "%.0f %% away from the integration's %.6e s: the solve counts as failed, and no "
          "sensitivities are computed\n",
          data->kinsolDelay, 100 * maxDelayDisagreement, data->ignitionDelay);
  return false;
}
