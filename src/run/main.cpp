#include "run/info_options.h"
#include "run/run.h"
#include "run/run_lock.h"
#include "core/commit_journal.h"
#include "core/leftover_outputs.h"
#include "core/signals.h"
#include "core/standard_streams.h"

int main(int argc, char* argv[]) {
  openStandardDescriptors();
  // --help and --version touch no file, not even the lock.
  if (handleInfoOptions(argc, argv)) {
    return checkStandardOutput(0);
  }
  installSignalHandlers();
  if (int refused = lockWorkingDirectory()) {
    return refused;
  }
  // What runs that died here left: first a commit to complete, then their
  // staged files.
  if (completeInterruptedCommit() != 0) {
    return directoryBusyStatus;
  }
  removeLeftoverOutputs();
  return checkStandardOutput(runTausens(argc, argv));
}
