#include "core/commit_journal.h"
#include "core/leftover_outputs.h"
#include "core/output_directory.h"
#include "run/info_options.h"
#include "run/run.h"
#include "run/run_lock.h"
#include "core/signals.h"
#include "core/standard_streams.h"
#include "mechanism/data_directories.h"

int main(int argc, char* argv[]) {
  openStandardDescriptors();
#ifdef TAUSENS_DATA_BESIDE
  // A wheel's binary: Cantera's data is in the package beside it (also for
  // --limits -m NAME).
  appendDataDirectory(besideExecutable(TAUSENS_DATA_BESIDE));
#endif
  // -h, --help and --version touch no file, not even the lock.
  int info = handleInfoOptions(argc, argv);
  if (info >= 0) {
    return checkStandardOutput(info);
  }
  TemporaryPaths temporaries;
  installSignalHandlers(&temporaries);
  // The lock needs -o's directory: one that cannot be made is refused here,
  // as the run would refuse it, since no run goes on without the lock.
  bool given = false;
  const std::string dir = outputDirectoryArgument(argc, argv, &given);
  if (given && dir.empty()) {
    // Refused by the run's parse, before the working directory is touched.
    return checkStandardOutput(runTausens(argc, argv));
  }
  if (!dir.empty()) {
    if (int err = createDirectories(dir)) {
      reportUnusableOutputDirectory(dir, err);
      return checkStandardOutput(-1);
    }
  }
  if (int refused = lockOutputDirectory(dir)) {
    return refused;
  }
  // What runs that died there left: first a commit to complete, then their
  // staged files.
  if (completeInterruptedCommit(dir) != 0) {
    return directoryBusyStatus;
  }
  removeLeftoverOutputs(dir);
  RunHooks hooks;
  hooks.temporaries = &temporaries;
  return checkStandardOutput(runTausens(argc, argv, hooks));
}
