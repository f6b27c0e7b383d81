#include "stages.h"

#include <cstdio>
#include <string>

#include "bvp/bvp_budget.h"
#include "bvp/bvp_gate.h"
#include "bvp/bvp_setup.h"
#include "bvp/bvp_solve.h"
#include "core/console.h"
#include "core/diagnostics.h"
#include "core/thread_cpu_clock.h"
#include "core/memory_need.h"
#include "core/output_commit.h"
#include "core/output_files.h"
#include "core/standard_streams.h"
#include "core/user_data.h"
#include "reactor/ignition_run.h"
#include "reactor/time_history.h"
#include "run/adjoint_fallback.h"
#include "run/gas_setup.h"
#include "run/parse_input.h"
#include "run/run_request.h"
#include "run/run_summary.h"
#include "sensitivity/adjoint_memory.h"
#include "sensitivity/integration_adjoint.h"
#include "sensitivity/grid_error_estimate.h"
#include "sensitivity/sensitivity_analysis.h"
#include "sensitivity/species_report_size.h"
#include "sensitivity/sum_rule.h"

namespace {

// Announces only a handle that held something, so the printed lines show what the run had really
// built.
template <class Handle>
void releaseAnnounced(Handle* handle, const char* message) {
  if (*handle) {
    handle->reset();
    printOut("%s\n", message);
  }
}

bool adjointMethod(const UserData* data) {
  return data->options.sensitivity && data->options.method == SensitivityMethod::adjoint;
}

// Why the boundary value method gave up, in the notes; empty when it did not.
std::string gaveUp(const UserData* data) {
  const Results& r = data->results;
  if (!r.bvpAttempted) return "";
  switch (r.bvpFailure) {
    case BvpFailure::solver: return "no retry of the boundary value solve converged";
    case BvpFailure::delayMismatch:
      return "the boundary value solve converged to a delay far from the integration's";
    case BvpFailure::budget: return budgetSpent(data);
    default: return "";  // none, or a shortfall or stop already said
  }
}

// After the boundary value solve: its S_k with their error estimate, or the
// adjoint's where they cannot be had or checked (adjoint_fallback.h); where
// the adjoint cannot stand in, a failure that names it, or S_k marked
// unverified.
void boundaryValueSensitivities(UserData* data, N_Vector u) {
  Results& r = data->results;
  const char* withoutS = data->options.writeSpeciesSensitivities ? " (without -S)" : "";
  if (!data->gates.bvpSuccess) {
    data->boundaryValueBudget.end();
    const std::string why = gaveUp(data);
    if (why.empty() || stopRequested(data)) return;
    if (adjointMayStandIn(data) && standInAdjoint(data, why.c_str())) return;
    printDiagnostic(
        "Error: no sensitivities: %s; --method adjoint%s computes them from the adjoint of the "
        "integration\n",
        why.c_str(), withoutS);
    return;
  }
  // Before the phase, so that the two solves' work objects never coexist.
  const char* why = nullptr;
  if (data->options.errorEstimate) {
    StageProgress progress(data->limits.progressAfterSeconds);
    progress.set("error estimate of the S_k: the solve on the grid with midpoints");
    data->progress = &progress;
    why = estimateGridErrors(data, u);
    data->progress = nullptr;
  }
  data->boundaryValueBudget.end();
  if (stopRequested(data)) return;
  if (why != nullptr) {
    const std::string reason =
        std::string("no error estimate of the boundary value S_k could be made: ") + why;
    if (adjointMayStandIn(data) && standInAdjoint(data, reason.c_str())) return;
    printDiagnostic(
        "Warning: the S_k are unverified: no estimate of their errors could be made (%s); "
        "--method adjoint%s gives them with an estimate\n",
        why, withoutS);
    r.sensitivitiesUnverified = true;
  }
  computeBoundaryValueSensitivities(data, u);
}

}  // namespace

int setUpRun(UserData* data, const RunRequest& request, int sampleCapacity, RunVectors* v) {
  // The first step that fails ends the chain. A stop request is looked at between the inputs and
  // the initial state, before the sample store is set up.
  if (prepareRun(data, request) == -1 || stopRequested(data) ||
      setupInitialState(data, sampleCapacity, &v->sampleStore, &v->y) != 0) {
    return -1;
  }
  writeTimeHistoryHeader(data, v->y.get());
  return 0;
}

int setUpRun(UserData* data, int argc, char* argv[], int sampleCapacity, RunVectors* v) {
  RunRequest request;
  return parseCommandLine(argc, argv, &request) == 0 ? setUpRun(data, request, sampleCapacity, v)
                                                     : -1;
}

void integrateIgnition(UserData* data, RunVectors* v) {
  if (adjointMethod(data)) v->checkpoints = std::make_unique<IgnitionCheckpoints>();
  IgnitionCheckpoints* keep = v->checkpoints.get();
  // A definition's adjoint integrates again to its own event.
  const bool own = keep && adjointOfDefinition(data->options);
  const double start = threadCpuSeconds();
  runIgnition(data, &v->sampleStore, &v->y, own ? nullptr : keep);
  data->results.ignitionCpuSeconds = threadCpuSeconds() - start;
  // With -s the skipped boundary value stage says so.
  if (data->gates.ivpSuccess && !data->results.ignitionDelay && !data->gates.cannotIgnite &&
      data->options.t1 > 0.0 && !data->options.sensitivity) {
    printDiagnostic(
        "Note: the mixture did not ignite before the end time (-t %g s): its temperature stayed "
        "below the ignition temperature, %.6g K, so no ignition delay is reported; a longer -t "
        "may reach it\n",
        data->options.t1, data->results.Tign);
  }
  if (!keep || own || !data->gates.ivpSuccess || !data->results.ignitionDelay) return;
  // Weighed before a second integration allocates checkpoints for it.
  keep->noMemory = !backwardPassFits(data, keep, keep->stepsToIgnition);
  if (!keep->noMemory && !keep->crossed) integrateToCrossing(data, keep);
}

int setUpBoundaryValueStage(UserData* data, RunVectors* v) {
  // A failed integration skips the set-up but still releases the samples and returns 0. A failed
  // set-up returns before that, and the samples then stay in `v` until it is cleared.
  if (data->gates.ivpSuccess && setupBoundaryValueProblem(data, v->sampleStore.get(), &v->u) != 0) {
    return 1;
  }
  v->sampleStore.reset();
  printOut("No: of time-steps: %d\n", data->results.samplesKept);
  return 0;
}

void solveBoundaryValueStage(UserData* data, RunVectors* v) {
  if (!data->options.sensitivity || adjointMethod(data)) {
    return;
  }
  BvpSkip& skip = data->results.bvpSkip;
  // An integrator that could not have its memory stopped the run before it began.
  skip = data->results.memoryShortfall ? BvpSkip::noMemory : boundaryValueSkip(data);
  if (skip == BvpSkip::none &&
      !memoryFits(data, "boundary value solve", boundaryValueSolveBytes(data, data->layout.npts))) {
    skip = BvpSkip::noMemory;
  }
  if (skip != BvpSkip::none) {
    printResult("%s: skipping the boundary value solve and the sensitivities\n",
                boundaryValueSkipReason(skip));
    return;
  }
  // Said before the solve, which can take long, as well as before the report.
  weighSpeciesReportEarly(data);
  // Until the sensitivity stage has made the error estimate.
  data->boundaryValueBudget.start(boundaryValueBudgetSeconds(data));
  StageProgress progress(data->limits.progressAfterSeconds);
  data->progress = &progress;
  solveBoundaryValueProblem(data, &v->u);
  data->progress = nullptr;
}

void sensitivityStage(UserData* data, RunVectors* v) {
  if (adjointMethod(data)) {
    if (v->checkpoints) {
      runIntegrationAdjoint(data, v->checkpoints.get());
      checkSumRule(data);
    }
  } else if (data->options.sensitivity) {
    boundaryValueSensitivities(data, v->u.get());
  }
  data->boundaryValueBudget.end();
}

int teardown(std::unique_ptr<UserData> data, RunVectors* v, int interrupted) {
  releaseAnnounced(&v->u, "BVP Solution Vector Deleted!");
  releaseAnnounced(&data->initial.Y0, "Initial Mass fraction Vector Deleted!");
  releaseAnnounced(&data->bvp.grid, "Grid for BVP deleted!");
  releaseAnnounced(&data->bvp.Pgrid, "P array deleted!");
  releaseAnnounced(&data->bvp.dPdtGrid, "dPdt array deleted!");
  releaseAnnounced(&data->gas, "Gas Deleted!");
  // The last lines come before the summary, which records whether standard
  // output took them; the record goes right after it.
  printOut("User data structure deleted!\n");
  printOut("Elapsed cpu time: %15.6e s\n", data->results.cpuSeconds());
  const int status = finishRun(data.get(), interrupted                     ? interrupted
                                           : data->results.memoryShortfall ? memoryShortfallStatus
                                                                           : 0);
  *v = RunVectors();
  data.reset();
  return status;
}

int finishRun(UserData* data, int status) {
  // A loss (or a species report left unwritten) turns success into 74;
  // another failure keeps its status.
  auto withLosses = [data](int s) {
    const bool lost = data->gates.outputFailed || data->results.speciesReportRefused;
    return lost && s == 0 ? outputWriteFailedStatus : s;
  };
  // Files whose closing stage did not run are closed, complete, here.
  closeOutputTables(data);
  status = checkConsoleOutput(withLosses(status));
  writeRunSummary(data, status);
  commitOutputs(data);
  return withLosses(status);
}
