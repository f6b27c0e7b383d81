/*
 * Reduces what a run's stages recorded to one outcome, its word and a sentence of explanation.
 * runOutcome reads the results, gates and options without changing them and tests them in a fixed
 * order, so an early cause such as a stop or a failed write hides the unfinished stages it leaves
 * behind. The tests on the sensitivities come last and rely on the earlier ones having returned
 * whenever there is no ignition delay.
 */
#include "run_outcome.h"

#include "bvp/bvp_gate.h"
#include "core/exit_statuses.h"
#include "core/user_data.h"

const char* outcomeWord(Outcome outcome) {
  switch (outcome) {
    case Outcome::ok: return "ok";
    case Outcome::noHeatRelease: return "no-heat-release";
    case Outcome::noIgnition: return "no-ignition";
    case Outcome::integrationFailed: return "integration-failed";
    case Outcome::bvpSkipped: return "bvp-skipped";
    case Outcome::bvpFailed: return "bvp-failed";
    case Outcome::adjointFailed: return "adjoint-failed";
    case Outcome::sensitivitiesFailed: return "sensitivities-failed";
    case Outcome::memory: return "memory";
    case Outcome::outputFailed: return "output-failed";
    case Outcome::interrupted: return "interrupted";
  }
  // Reached only by a value that is none of the enumerators; leaving out a default lets a compiler
  // warn when a new one has no word.
  return "ok";
}

namespace {

// Writes through message unconditionally, so callers of runOutcome must pass a real string.
Outcome said(Outcome outcome, const std::string& why, std::string* message) {
  *message = why;
  return outcome;
}

// The boundary value solve's failure in words.
std::string bvpFailureText(BvpFailure failure) {
  switch (failure) {
    case BvpFailure::delayMismatch:
      return "the boundary value solve converged to a delay far from the integration's";
    case BvpFailure::memory: return "not enough memory for the boundary value solve";
    case BvpFailure::budget: return "the boundary value solve used up its budget (--bvp-budget)";
    default: return "the boundary value solve did not converge";
  }
}

}  // namespace

Outcome runOutcome(const UserData* data, int status, std::string* message) {
  const Results& r = data->results;
  const Gates& g = data->gates;
  const Options& o = data->options;
  // The stop pointer may be null, hence the test before it is read.
  if (status >= firstSignalStatus || (data->stop && *data->stop)) {
    return said(Outcome::interrupted, "the run was stopped before its end", message);
  }
  if (status == outputWriteFailedStatus || g.outputFailed) {
    return said(Outcome::outputFailed, "an output file could not be written completely", message);
  }
  if (r.memoryShortfall) {
    return said(Outcome::memory, "not enough memory for the " + r.memoryShortfall->what, message);
  }
  if (g.cannotIgnite) {
    return said(Outcome::noHeatRelease, "the mixture releases no heat and cannot ignite", message);
  }
  // With an end time of 0 or less there is no integration to fail, so such a run falls through to
  // noIgnition below.
  if (r.ignitionRan && !g.ivpSuccess && o.t1 > 0.0) {
    return said(Outcome::integrationFailed, "the integration stopped before the end time", message);
  }
  if (!r.ignitionDelay) {
    return said(
        Outcome::noIgnition,
        o.t1 > 0.0 ? "no ignition within the simulated time" : "no integration (-t 0 or less)",
        message);
  }
  if (!o.sensitivity || r.ranked) {
    return said(Outcome::ok, "", message);
  }
  // -s without its sensitivities: the stage that gave up.
  if (o.method == SensitivityMethod::adjoint) {
    // An adjoint that was solved but left no ranking falls through to the last return.
    if (r.adjointAttempted && !r.adjointSolved) {
      return said(Outcome::adjointFailed, "the adjoint integration failed", message);
    }
  } else if (r.bvpSkip != BvpSkip::none) {
    return said(Outcome::bvpSkipped, boundaryValueSkipReason(r.bvpSkip), message);
  } else if (r.bvpAttempted && !g.bvpSuccess) {
    return said(Outcome::bvpFailed, bvpFailureText(r.bvpFailure), message);
  }
  return said(Outcome::sensitivitiesFailed, "a sensitivity is not a number", message);
}
