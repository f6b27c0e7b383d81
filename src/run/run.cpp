#include "run.h"

#include <cstdio>
#include <limits>
#include <new>

#include "core/diagnostics.h"
#include "core/memory_need.h"
#include "run/info_options.h"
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
  // An allocation that throws, where no estimate came first, ends the run
  // as a shortfall found beforehand does.
  const char* stage = "ignition run";
  try {
    integrateIgnition(data, &v);
    stage = "boundary value set-up";
    if (setUpBoundaryValueStage(data, &v) != 0) {
      // Complete as far as the run went.
      int status = finishRun(data, memoryShortfallStatus);
      releaseRun(data, &v);
      return status;
    }
    stage = "boundary value solve";
    solveBoundaryValueStage(data, &v);
    stage = "sensitivity phase";
    sensitivityStage(data, &v);
  } catch (const std::bad_alloc&) {
    reportMemoryShortfall(data, stage, std::numeric_limits<double>::quiet_NaN());
  }
  return teardown(data, &v, start);
}
