// The command line: defaults, options, the required inputs, the echo, and
// the gas set-up that ends a successful parse.
#pragma once

#include <getopt.h>

struct UserData;

// The single-letter options, in getopt's notation.
inline constexpr char optionLetters[] = "a:r:f:T:P:m:c:t:vsSdg:";

// The long options of a run, in getopt_long's notation (without the
// terminating entry): --thermo and --density-top N.
enum { thermoOption = 2000, densityTopOption };
inline const option runLongOptions[] = {
    {"thermo", no_argument, nullptr, thermoOption},
    {"density-top", required_argument, nullptr, densityTopOption}};

// Returns 0 when the run can go on, -1 when it cannot (the reason printed).
int parseInput(UserData* data, int argc, char* argv[]);

// Usage text, on standard output.
void printInstructions();
