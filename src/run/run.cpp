#include "run.h"

#include <cstdio>
#include <ctime>

#include "bvp/bvp_gate.h"
#include "bvp/bvp_setup.h"
#include "bvp/bvp_solve.h"
#include "reactor/ignition_run.h"
#include "reactor/time_history.h"
#include "run/diagnostics.h"
#include "run/gas_setup.h"
#include "run/ideal_gas_mix.h"
#include "run/output_commit.h"
#include "run/output_files.h"
#include "run/parse_input.h"
#include "run/user_data.h"
#include "sensitivity/sensitivity_analysis.h"

namespace {

void destroyAnnounced(N_Vector* v, const char* message) {
  if (*v) {
    destroyVector(v);
    printf("%s\n", message);
  }
}

// Returns the exit status of a run that reached it.
int teardown(UserData* data, N_Vector* u, clock_t start) {
  destroyAnnounced(u, "BVP Solution Vector Deleted!");
  destroyAnnounced(&data->Y0, "Initial Mass fraction Vector Deleted!");
  destroyAnnounced(&data->grid, "Grid for BVP deleted!");
  destroyAnnounced(&data->Pgrid, "P array deleted!");
  destroyAnnounced(&data->dPdtGrid, "dPdt array deleted!");
  if (data->gas) {
    delete data->gas;
    data->gas = nullptr;
    printf("Gas Deleted!\n");
  }
  // Files whose closing stage did not run are closed, complete, here.
  closeOutputFile(data, &data->outputFile, "output.dat");
  closeOutputFile(data, &data->ignSensFile, "ignitionSensitivities.dat");
  closeOutputFile(data, &data->speciesSensFile, "speciesSensitivities.dat");
  commitOutputs(data);
  bool outputFailed = data->outputFailed;
  // The splines, and the history's columns when the integration failed.
  releaseUserData(data);
  printf("User data structure deleted!\n");
  printf("Elapsed cpu time: %15.6e s\n", static_cast<double>(clock() - start) / 1000000);
  return outputFailed ? outputWriteFailedStatus : 0;
}

}  // namespace

int runTausens(int argc, char* argv[]) {
  clock_t start = clock();
  installDiagnostics();
  UserData* data = new UserData();
  SUNContext_Create(nullptr, &data->sunctx);

  if (parseInput(data, argc, argv) == -1) {
    releaseUserData(data);
    return -1;
  }

  N_Vector sampleStore = nullptr;
  N_Vector y = nullptr;
  N_Vector u = nullptr;
  if (setupInitialState(data, &sampleStore, &y) != 0) {
    releaseUserData(data);
    return -1;
  }
  writeTimeHistoryHeader(data, y);

  runIgnition(data, sampleStore, y);

  if (data->ivpSuccess && setupBoundaryValueProblem(data, sampleStore, &u) != 0) {
    commitOutputs(data);  // complete as far as the run went
    return 1;
  }
  N_VDestroy_Serial(sampleStore);
  printf("No: of time-steps: %d\n", data->npts);

  if (data->ivpSuccess && data->sensitivity) {
    if (const char* reason = boundaryValueSkipReason(data)) {
      printf("%s: skipping the boundary value solve and the sensitivities\n", reason);
    } else {
      solveBoundaryValueProblem(data, u);
    }
  }
  if (data->bvpSuccess) {
    runSensitivityAnalysis(data, u);
  }

  return teardown(data, &u, start);
}
