#include "core/output_directory.h"
#include "core/signals.h"
#include "core/standard_streams.h"
#include "mechanism/data_directories.h"
#include "run/info_options.h"
#include "run/run.h"

int main(int argc, char* argv[]) {
  openStandardDescriptors();
#ifdef TAUSENS_DATA_BESIDE
  // A wheel's binary: Cantera's data is in the package beside it (also for
  // --limits -m NAME).
  appendDataDirectory(besideExecutable(TAUSENS_DATA_BESIDE));
#endif
  // -h, --help and --version touch no file, not even the lock.
  const CommandLineScan scan = scanCommandLine(argc, argv);
  if (int info = answerInfoOption(scan); info >= 0) {
    return checkStandardOutput(info);
  }
  TemporaryPaths temporaries;
  installSignalHandlers(&temporaries);
  RunHooks hooks;
  hooks.temporaries = &temporaries;
  // An empty -o is refused by the run, before the working directory is touched.
  if (scan.outputDirectoryGiven && scan.outputDirectory.empty()) {
    return checkStandardOutput(runCommandLine(argc, argv, hooks));
  }
  // The lock, held by the process, needs -o's directory: one that cannot be
  // made is refused here, as the run would refuse it.
  if (int refused = takeOutputDirectory(scan.outputDirectory)) {
    return checkStandardOutput(refused);
  }
  return checkStandardOutput(runCommandLine(argc, argv, hooks));
}
