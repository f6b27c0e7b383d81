#include "stages.h"

#include <cstdio>

#include "bvp/bvp_gate.h"
#include "bvp/bvp_setup.h"
#include "bvp/bvp_solve.h"
#include "reactor/ignition_run.h"
#include "reactor/time_history.h"
#include "run/gas_setup.h"
#include "core/ideal_gas_mix.h"
#include "core/memory_need.h"
#include "core/output_commit.h"
#include "core/output_files.h"
#include "core/standard_streams.h"
#include "run/parse_input.h"
#include "run/run_summary.h"
#include "core/user_data.h"
#include "sensitivity/sensitivity_analysis.h"

namespace {

void destroyAnnounced(N_Vector* v, const char* message) {
  if (*v) {
    destroyVector(v);
    printf("%s\n", message);
  }
}

}  // namespace

int setUpRun(UserData* data, int argc, char* argv[], RunVectors* v) {
  if (parseInput(data, argc, argv) == -1 || setupInitialState(data, &v->sampleStore, &v->y) != 0) {
    return -1;
  }
  writeTimeHistoryHeader(data, v->y);
  return 0;
}

void integrateIgnition(UserData* data, RunVectors* v) { runIgnition(data, v->sampleStore, &v->y); }

int setUpBoundaryValueStage(UserData* data, RunVectors* v) {
  if (data->ivpSuccess && setupBoundaryValueProblem(data, v->sampleStore, &v->u) != 0) {
    return 1;
  }
  destroyVector(&v->sampleStore);
  printf("No: of time-steps: %d\n", data->npts);
  return 0;
}

void solveBoundaryValueStage(UserData* data, RunVectors* v) {
  if (!data->sensitivity) {
    return;
  }
  data->bvpSkip = boundaryValueSkip(data);
  if (data->bvpSkip == BvpSkip::none &&
      !memoryFits(data, "boundary value solve", boundaryValueSolveBytes(data, data->npts))) {
    data->bvpSkip = BvpSkip::noMemory;
  }
  if (data->bvpSkip != BvpSkip::none) {
    printf("%s: skipping the boundary value solve and the sensitivities\n",
           boundaryValueSkipReason(data->bvpSkip));
    return;
  }
  solveBoundaryValueProblem(data, &v->u);
}

void sensitivityStage(UserData* data, RunVectors* v) {
  if (data->bvpSuccess) {
    runSensitivityAnalysis(data, v->u);
  }
}

int teardown(UserData* data, RunVectors* v, clock_t start) {
  destroyAnnounced(&v->u, "BVP Solution Vector Deleted!");
  destroyAnnounced(&data->Y0, "Initial Mass fraction Vector Deleted!");
  destroyAnnounced(&data->grid, "Grid for BVP deleted!");
  destroyAnnounced(&data->Pgrid, "P array deleted!");
  destroyAnnounced(&data->dPdtGrid, "dPdt array deleted!");
  if (data->gas) {
    delete data->gas;
    data->gas = nullptr;
    printf("Gas Deleted!\n");
  }
  // The last lines come before the summary, which records whether standard
  // output took them; the record goes right after it.
  printf("User data structure deleted!\n");
  printf("Elapsed cpu time: %15.6e s\n", static_cast<double>(clock() - start) / 1000000);
  int status = finishRun(data, data->results.memoryShortfall ? memoryShortfallStatus : 0);
  // The splines, and the history's columns when the integration failed.
  releaseRun(data, v);
  return status;
}

int finishRun(UserData* data, int status) {
  // A loss turns success into 74; another failure keeps its status.
  auto withLosses = [data](int s) {
    return data->outputFailed && s == 0 ? outputWriteFailedStatus : s;
  };
  // Files whose closing stage did not run are closed, complete, here.
  closeOutputTables(data);
  status = checkStandardOutput(withLosses(status));
  writeRunSummary(data, status);
  commitOutputs(data);
  return withLosses(status);
}

void releaseRun(UserData* data, RunVectors* v) {
  for (N_Vector* vec : {&v->sampleStore, &v->y, &v->u}) {
    destroyVector(vec);
  }
  releaseUserData(data);
}
