// One whole run of the program, from the command line to teardown.
#pragma once

#include <functional>

#include "core/options.h"

// What a caller other than main may change about a run: tests make the
// sample store small to reach its limit, and inject faults into the outputs.
struct RunHooks {
  int sampleCapacity = defaultSampleCapacity;
  // Called with the final name and descriptor of each temporary output.
  std::function<void(const char* name, int fd)> outputCreated;
};

// Returns the process exit status: 0 for every run that reaches teardown,
// -1 when the inputs are rejected, 1 when a stage cannot get the memory it
// needs, 74 when an output file (standard output included) could not be
// written completely.
int runTausens(int argc, char* argv[], const RunHooks& hooks = RunHooks());
