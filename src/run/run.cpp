#include "run.h"

#include <dirent.h>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <new>
#include <utility>

#include "core/console.h"
#include "core/diagnostics.h"
#include "core/commit_journal.h"
#include "core/leftover_outputs.h"
#include "core/memory_need.h"
#include "core/output_names.h"
#include "core/output_directory.h"
#include "core/user_data.h"
#include "core/verbosity.h"
#include "run/info_options.h"
#include "run/parse_input.h"
#include "run/run_lock.h"
#include "run/stages.h"
#include "run/uncertainty_budget.h"

namespace {

// The stages in turn, on a record set up by the caller. A rejected or
// stopped run leaves the results of an earlier one as they were: the record
// discards its temporary outputs when it goes.
int runStages(std::unique_ptr<UserData> data, const RunRequest& request, int sampleCapacity) {
  RunVectors v;
  if (setUpRun(data.get(), request, sampleCapacity, &v) != 0) {
    return stopRequested(data.get()) ? stoppedStatus : rejectedStatus;
  }
  // An allocation that throws, where no estimate came first, ends the run
  // as a shortfall found beforehand does.
  const char* stage = "ignition run";
  // After the ignition run, an interruption of the command line ends the
  // run as far as it went, its results committed (signals.h); a caller's
  // stop leaves nothing, as before it.
  auto interrupted = [&] { return interruptionDeferred() != 0; };
  try {
    integrateIgnition(data.get(), &v);
    if (stopRequested(data.get())) return stoppedStatus;
    deferInterruptions();
    stage = "boundary value set-up";
    if (setUpBoundaryValueStage(data.get(), &v) != 0) {
      // Complete as far as the run went.
      return finishRun(data.get(), memoryShortfallStatus);
    }
    if (!interrupted()) {
      if (stopRequested(data.get())) return stoppedStatus;
      stage = "boundary value solve";
      solveBoundaryValueStage(data.get(), &v);
    }
    if (!interrupted()) {
      if (stopRequested(data.get())) return stoppedStatus;
      stage = "sensitivity phase";
      sensitivityStage(data.get(), &v);
      reportUncertaintyBudget(data.get());
    }
    if (interrupted()) return teardown(std::move(data), &v, 128 + interruptionDeferred());
    if (stopRequested(data.get())) return stoppedStatus;
  } catch (const std::bad_alloc&) {
    reportMemoryShortfall(data.get(), stage, std::numeric_limits<double>::quiet_NaN());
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

int takeOutputDirectory(const std::string& dir, int* held) {
  if (!dir.empty()) {
    if (int err = createDirectories(dir)) {
      reportUnusableOutputDirectory(dir, err);
      return rejectedStatus;
    }
  }
  if (int refused = lockOutputDirectory(dir, held)) {
    return refused;
  }
  if (completeInterruptedCommit(dir) != 0) {
    return directoryBusyStatus;
  }
  removeLeftoverOutputs(dir);
  return 0;
}

namespace {

// The outputs in `dir` ("" the working directory) by name, read while the
// run still holds the directory's lock: a run that commits there next cannot
// mix its files with these.
std::map<std::string, std::string> readOutputs(const std::string& dir) {
  std::map<std::string, std::string> files;
  const std::string prefix = dir.empty() ? "" : dir + "/";
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return files;
  while (dirent* entry = readdir(d)) {
    const std::string path = prefix + entry->d_name;
    struct stat st;
    if (!isOutputName(entry->d_name) || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (in) files[entry->d_name] = text.str();
  }
  closedir(d);
  return files;
}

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
    if (int refused = takeOutputDirectory(request_.options.outputDirectory, &held.fd)) {
      return refused;
    }
  }
  std::unique_ptr<UserData> data = createUserData();
  if (data == nullptr) {
    printDiagnostic("Error: cannot create the SUNDIALS context\n");
    return rejectedStatus;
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
  const int status = runStages(std::move(data), request_, hooks_.sampleCapacity);
  if (lock_) files_ = readOutputs(request_.options.outputDirectory);
  return status;
}

int runTausens(int argc, char* argv[], const RunHooks& hooks) {
  if (int info = answerInfoOption(scanCommandLine(argc, argv)); info >= 0) {
    return info;
  }
  return runCommandLine(argc, argv, hooks);
}

int runCommandLine(int argc, char* argv[], const RunHooks& hooks) {
  installDiagnostics();
  RunRequest request;
  if (parseCommandLine(argc, argv, &request) != 0) {
    return rejectedStatus;
  }
  StandardConsole console(verbosityOf(request.options.quiet));
  return TausensRun(std::move(request), hooks).execute(&console);
}
