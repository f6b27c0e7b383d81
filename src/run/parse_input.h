// The command line: defaults, options and the required inputs, into a run
// request (run_request.h).
#pragma once

#include <getopt.h>

struct UserData;

// The single-letter options, in getopt's notation (-h is --help's).
inline constexpr char optionLetters[] = "a:r:f:T:P:m:c:t:vsSdg:o:qh";

// The long options of a run, in getopt_long's notation (without the
// terminating entry): --thermo, --density-top N, --quiet (-q), --force,
// --method NAME, --linear-solver KIND and --species-top N.
enum {
  thermoOption = 2000,
  densityTopOption,
  quietOption,
  forceOption,
  methodOption,
  linearSolverOption,
  speciesTopOption
};
inline const option runLongOptions[] = {
    {"thermo", no_argument, nullptr, thermoOption},
    {"density-top", required_argument, nullptr, densityTopOption},
    {"quiet", no_argument, nullptr, quietOption},
    {"force", no_argument, nullptr, forceOption},
    {"method", required_argument, nullptr, methodOption},
    {"linear-solver", required_argument, nullptr, linearSolverOption},
    {"species-top", required_argument, nullptr, speciesTopOption}};

// The long options of the mixture by equivalence ratio, the alternative to -c.
enum { phiOption = speciesTopOption + 1, fuelOption, oxidizerOption };
inline constexpr option mixtureOptions[] = {
    {"phi", required_argument, nullptr, phiOption},
    {"fuel", required_argument, nullptr, fuelOption},
    {"oxidizer", required_argument, nullptr, oxidizerOption},
    {nullptr, 0, nullptr, 0}};

struct RunRequest;

// The command line's words into `request` (dPdt.dat is read by the run).
// Returns 0, or -1 after printing why the words make no run (the usage text
// too, when they are wrong or incomplete). The only user of getopt.
int parseCommandLine(int argc, char* argv[], RunRequest* request);

// parseCommandLine, then prepareRun: returns 0 when the run can go on, -1
// when it cannot (the reason printed).
int parseInput(UserData* data, int argc, char* argv[]);

// Usage text, on standard output, ending with the pointer to --help.
void printInstructions();
