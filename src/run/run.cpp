#include "run.h"

#include <cstdio>

#include "core/diagnostics.h"
#include "run/info_options.h"
#include "core/output_commit.h"
#include "run/run_summary.h"
#include "run/stages.h"
#include "core/user_data.h"

int runTausens(int argc, char* argv[], int sampleCapacity) {
  if (handleInfoOptions(argc, argv)) {
    return 0;
  }
  clock_t start = clock();
  installDiagnostics();
  UserData* data = createUserData();
  if (data == nullptr) {
    fprintf(stderr, "Error: cannot create the SUNDIALS context\n");
    return -1;
  }
  data->sampleCapacity = sampleCapacity;
  RunVectors v;

  // A rejected run leaves the results of an earlier one as they were:
  // releaseRun discards its temporary outputs.
  if (setUpRun(data, argc, argv, &v) != 0) {
    releaseRun(data, &v);
    return -1;
  }
  integrateIgnition(data, &v);
  if (setUpBoundaryValueStage(data, &v) != 0) {
    // Complete as far as the run went.
    writeRunSummary(data, 1);
    commitOutputs(data);
    releaseRun(data, &v);
    return 1;
  }
  solveBoundaryValueStage(data, &v);
  sensitivityStage(data, &v);
  return teardown(data, &v, start);
}
