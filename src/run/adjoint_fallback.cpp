/*
 * Replaces the boundary value method's sensitivities by the integration adjoint's. The first
 * function tests whether the run qualifies; the second integrates again, keeping checkpoints, and
 * runs the backward pass over them.
 */
#include "adjoint_fallback.h"

#include "core/diagnostics.h"
#include "core/user_data.h"
#include "reactor/ignition_checkpoints.h"
#include "sensitivity/adjoint_memory.h"
#include "sensitivity/integration_adjoint.h"
#include "sensitivity/sum_rule.h"

bool adjointMayStandIn(const UserData* data) {
  const Options& o = data->options;
  return o.sensitivity && !o.methodGiven && o.method == SensitivityMethod::bvp &&
         !o.writeSpeciesSensitivities && data->gates.ivpSuccess && !data->gates.cannotIgnite &&
         data->results.ignitionDelay && !data->results.memoryShortfall;
}

bool standInAdjoint(UserData* data, const char* why) {
  IgnitionCheckpoints keep;
  // The run's steps to t1 bound those to the crossing.
  const long steps = data->results.cvode ? data->results.cvode->nst : 0;
  // Memory is weighed first, so a shortfall costs no second integration. Both tests precede the
  // note, which keeps a refusal silent.
  if (data->limits.memoryHeadroom() < backwardPassBytes(data, &keep, steps) ||
      integrateToCrossing(data, &keep) != 0) {
    return false;
  }
  printDiagnostic(
      "Note: %s; the sensitivities are those of the adjoint of the integration instead, as "
      "--method adjoint gives them\n",
      why);
  data->results.adjointStoodIn = true;
  // The checkpoints live in the local keep, so the backward pass must finish before this returns.
  runIntegrationAdjoint(data, &keep);
  checkSumRule(data);
  return true;
}
