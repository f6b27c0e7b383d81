#include "run.h"

#include <cstdio>

#include "core/diagnostics.h"
#include "core/output_commit.h"
#include "core/user_data.h"
#include "run/info_options.h"
#include "run/run_summary.h"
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
  integrateIgnition(data.get(), &v);
  if (setUpBoundaryValueStage(data.get(), &v) != 0) {
    // Complete as far as the run went.
    writeRunSummary(data.get(), 1);
    commitOutputs(data.get());
    return 1;
  }
  solveBoundaryValueStage(data.get(), &v);
  sensitivityStage(data.get(), &v);
  return teardown(std::move(data), &v);
}
