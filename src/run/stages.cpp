#include "stages.h"

#include <cstdio>

#include "bvp/bvp_gate.h"
#include "bvp/bvp_setup.h"
#include "bvp/bvp_solve.h"
#include "core/console.h"
#include "core/diagnostics.h"
#include "core/memory_need.h"
#include "core/output_commit.h"
#include "core/output_files.h"
#include "core/standard_streams.h"
#include "core/user_data.h"
#include "reactor/ignition_run.h"
#include "reactor/time_history.h"
#include "run/gas_setup.h"
#include "run/parse_input.h"
#include "run/run_request.h"
#include "run/run_summary.h"
#include "sensitivity/adjoint_memory.h"
#include "sensitivity/integration_adjoint.h"
#include "sensitivity/sensitivity_analysis.h"

namespace {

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

}  // namespace

int setUpRun(UserData* data, const RunRequest& request, int sampleCapacity, RunVectors* v) {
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
  runIgnition(data, &v->sampleStore, &v->y, keep);
  // With -s the skipped boundary value stage says so.
  if (data->gates.ivpSuccess && !data->results.ignitionDelay && !data->gates.cannotIgnite &&
      data->options.t1 > 0.0 && !data->options.sensitivity) {
    printDiagnostic(
        "Note: the mixture did not ignite before the end time (-t %g s): its temperature stayed "
        "below the ignition temperature, %.6g K, so no ignition delay is reported; a longer -t "
        "may reach it\n",
        data->options.t1, data->results.Tign);
  }
  if (!keep || !data->gates.ivpSuccess || !data->results.ignitionDelay) return;
  // Weighed before a second integration allocates checkpoints for it.
  keep->noMemory = !backwardPassFits(data, keep, keep->stepsToIgnition);
  if (!keep->noMemory && !keep->crossed) integrateToCrossing(data, keep);
}

int setUpBoundaryValueStage(UserData* data, RunVectors* v) {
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
  solveBoundaryValueProblem(data, &v->u);
}

void sensitivityStage(UserData* data, RunVectors* v) {
  if (adjointMethod(data) && v->checkpoints) {
    runIntegrationAdjoint(data, v->checkpoints.get());
  } else if (data->gates.bvpSuccess) {
    runSensitivityAnalysis(data, v->u.get());
  }
}

int teardown(std::unique_ptr<UserData> data, RunVectors* v) {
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
  const int status =
      finishRun(data.get(), data->results.memoryShortfall ? memoryShortfallStatus : 0);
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
