#include "bvp_gate.h"

#include <cmath>
#include <cstdio>

#include "run/user_data.h"

const char* boundaryValueSkipReason(const UserData* data) {
  if (data->cannotIgnite) {
    return "The mixture releases no heat and cannot ignite";
  }
  // The samples then end at t1, not before an ignition: tau would be no delay.
  if (!data->ignited) {
    return "No ignition within the simulated time";
  }
  if (data->npts < 2) {
    return "Too few points in the trajectory for the boundary value problem";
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
