#include "core/signals.h"
#include "core/standard_streams.h"
#include "run/info_options.h"
#include "run/run.h"
#include "run/run_lock.h"

int main(int argc, char* argv[]) {
  openStandardDescriptors();
  // --help and --version touch no file, not even the lock.
  if (handleInfoOptions(argc, argv)) {
    return checkStandardOutput(0);
  }
  TemporaryPaths temporaries;
  installSignalHandlers(&temporaries);
  if (int refused = lockWorkingDirectory()) {
    return refused;
  }
  RunHooks hooks;
  hooks.temporaries = &temporaries;
  return checkStandardOutput(runTausens(argc, argv, hooks));
}
