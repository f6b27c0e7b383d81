#include "run/run.h"
#include "run/run_lock.h"
#include "run/signals.h"
#include "run/standard_streams.h"

int main(int argc, char* argv[]) {
  openStandardDescriptors();
  installSignalHandlers();
  if (int refused = lockWorkingDirectory()) {
    return refused;
  }
  return checkStandardOutput(runTausens(argc, argv));
}
