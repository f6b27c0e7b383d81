#include "run.h"

#include <unistd.h>
#include <utility>

#include "core/console.h"
#include "core/diagnostics.h"
#include "core/output_commit.h"
#include "core/output_directory.h"
#include "core/user_data.h"
#include "core/verbosity.h"
#include "run/info_options.h"
#include "run/parse_input.h"
#include "run/run_lock.h"
#include "run/run_summary.h"
#include "run/stages.h"

namespace {

// The stages in turn, on a record set up by the caller. A rejected or
// stopped run leaves the results of an earlier one as they were: the record
// discards its temporary outputs when it goes.
int runStages(std::unique_ptr<UserData> data, const RunRequest& request, int sampleCapacity) {
  RunVectors v;
  if (setUpRun(data.get(), request, sampleCapacity, &v) != 0) {
    return stopRequested(data.get()) ? stoppedStatus : -1;
  }
  integrateIgnition(data.get(), &v);
  if (stopRequested(data.get())) {
    return stoppedStatus;
  }
  if (setUpBoundaryValueStage(data.get(), &v) != 0) {
    // Complete as far as the run went.
    writeRunSummary(data.get(), 1);
    commitOutputs(data.get());
    return 1;
  }
  solveBoundaryValueStage(data.get(), &v);
  if (stopRequested(data.get())) {
    return stoppedStatus;
  }
  sensitivityStage(data.get(), &v);
  if (stopRequested(data.get())) {
    return stoppedStatus;
  }
  return teardown(std::move(data), &v);
}

// Closes the lock file, which releases the lock.
struct HeldLock {
  int fd = -1;
  ~HeldLock() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

TausensRun::TausensRun(RunRequest request, RunHooks hooks)
    : request_(std::move(request)), hooks_(std::move(hooks)) {}

void TausensRun::writeTo(std::string directory, bool lock) {
  request_.options.outputDirectory = std::move(directory);
  lock_ = lock;
  inMemory_ = false;
}

void TausensRun::keepInMemory() {
  inMemory_ = true;
  lock_ = false;
}

int TausensRun::execute(Console* console) {
  ConsoleScope scope(console);
  installDiagnostics();
  files_.clear();
  HeldLock held;
  if (lock_) {
    // One that cannot be created is reported by the run.
    const std::string& dir = request_.options.outputDirectory;
    if (!dir.empty()) {
      createDirectories(dir);
    }
    if (int refused = lockOutputDirectory(dir, &held.fd)) {
      return refused;
    }
  }
  std::unique_ptr<UserData> data = createUserData();
  if (data == nullptr) {
    printDiagnostic("Error: cannot create the SUNDIALS context\n");
    return -1;
  }
  data->limits = hooks_.limits;
  if (hooks_.temporaries != nullptr) {
    data->temporaries = hooks_.temporaries;
  }
  data->stop = hooks_.stop;
  data->outputs.created = hooks_.outputCreated;
  if (inMemory_) {
    data->outputs.memory = &files_;
  }
  return runStages(std::move(data), request_, hooks_.sampleCapacity);
}

int runTausens(int argc, char* argv[], const RunHooks& hooks) {
  if (int info = handleInfoOptions(argc, argv); info >= 0) {
    return info;
  }
  installDiagnostics();
  RunRequest request;
  if (parseCommandLine(argc, argv, &request) != 0) {
    return -1;
  }
  StandardConsole console(verbosityOf(request.options.quiet));
  return TausensRun(std::move(request), hooks).execute(&console);
}
