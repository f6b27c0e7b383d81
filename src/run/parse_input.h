// The command line: defaults, options and the required inputs, into a run
// request (run_request.h).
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

// The long options of the mixture by equivalence ratio, the alternative to -c.
enum { phiOption = densityTopOption + 1, fuelOption, oxidizerOption };
inline constexpr option mixtureOptions[] = {
    {"phi", required_argument, nullptr, phiOption},
    {"fuel", required_argument, nullptr, fuelOption},
    {"oxidizer", required_argument, nullptr, oxidizerOption},
    {nullptr, 0, nullptr, 0}};

struct RunRequest;

// The command line's words into `request` (with dPdt.dat's rows under -d).
// Returns 0, or -1 after printing why the words make no run (the usage text
// too, when they are wrong or incomplete). The only user of getopt.
int parseCommandLine(int argc, char* argv[], RunRequest* request);

// parseCommandLine, then prepareRun: returns 0 when the run can go on, -1
// when it cannot (the reason printed).
int parseInput(UserData* data, int argc, char* argv[]);

// Usage text, on standard output.
void printInstructions();
