#include "core/output_directory.h"
#include "run/info_options.h"
#include "run/run.h"
#include "run/run_lock.h"
#include "core/signals.h"
#include "core/standard_streams.h"

int main(int argc, char* argv[]) {
  openStandardDescriptors();
  // -h, --help and --version touch no file, not even the lock.
  int info = handleInfoOptions(argc, argv);
  if (info >= 0) {
    return checkStandardOutput(info);
  }
  installSignalHandlers();
  // The lock needs -o's directory; one that cannot be created is reported by the run.
  const std::string dir = outputDirectoryArgument(argc, argv);
  if (!dir.empty()) {
    createDirectories(dir);
  }
  if (int refused = lockOutputDirectory(dir)) {
    return refused;
  }
  return checkStandardOutput(runTausens(argc, argv));
}
