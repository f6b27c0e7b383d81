#include "run.h"

#include <cstdio>
#include <limits>
#include <new>

#include "core/diagnostics.h"
#include "core/memory_need.h"
#include "core/user_data.h"
#include "run/info_options.h"
#include "run/stages.h"

int runTausens(int argc, char* argv[], const RunHooks& hooks) {
  if (int info = handleInfoOptions(argc, argv); info >= 0) {
    return info;
  }
  installDiagnostics();
  std::unique_ptr<UserData> data = createUserData();
  if (data == nullptr) {
    fprintf(stderr, "Error: cannot create the SUNDIALS context\n");
    return -1;
  }
  data->outputs.created = hooks.outputCreated;
  RunVectors v;

  // A rejected run leaves the results of an earlier one as they were: the
  // record discards its temporary outputs when it goes.
  if (setUpRun(data.get(), argc, argv, hooks.sampleCapacity, &v) != 0) {
    return -1;
  }
  // An allocation that throws, where no estimate came first, ends the run
  // as a shortfall found beforehand does.
  const char* stage = "ignition run";
  try {
    integrateIgnition(data.get(), &v);
    stage = "boundary value set-up";
    if (setUpBoundaryValueStage(data.get(), &v) != 0) {
      // Complete as far as the run went.
      return finishRun(data.get(), memoryShortfallStatus);
    }
    stage = "boundary value solve";
    solveBoundaryValueStage(data.get(), &v);
    stage = "sensitivity phase";
    sensitivityStage(data.get(), &v);
  } catch (const std::bad_alloc&) {
    reportMemoryShortfall(data.get(), stage, std::numeric_limits<double>::quiet_NaN());
  }
  return teardown(std::move(data), &v);
}
