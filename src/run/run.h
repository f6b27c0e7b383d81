// One whole run of the program, from the command line to teardown.
#pragma once

#include "core/user_data.h"

// Returns the process exit status: 0 for every run that reaches teardown,
// -1 when the inputs are rejected, 1 when a stage cannot get the memory it
// needs, 74 when an output file (standard output included) could not be
// written completely. The sample store
// holds `sampleCapacity` samples (tests make it small to reach its limit).
int runTausens(int argc, char* argv[], int sampleCapacity = defaultSampleCapacity);
