#include "info_options.h"

#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

#include <sundials/sundials_config.h>

#include "cantera/base/config.h"
#include "reactor/ignition_jacobian.h"
#include "run/limits_report.h"
#include "run/parse_input.h"

namespace {

enum { helpOption = 1000, versionOption, limitsOption };

// What main needs of the command line before the run reads it.
struct CommandLineScan {
  int infoOption = 0;           // the first of -h, --help, --version, --limits; 0 for none
  std::string mechanism;        // the last -m
  std::string outputDirectory;  // the last -o
};

// The command line as the run's parse will read it, without complaints: the
// run's own long options are in the table too, so that a value of
// --density-top is never taken for --help, and the mixture options take
// their argument: "--fuel --help" names a fuel.
CommandLineScan scanCommandLine(int argc, char* argv[]) {
  std::vector<option> longOptions(std::begin(runLongOptions), std::end(runLongOptions));
  longOptions.insert(longOptions.end(), std::begin(mixtureOptions), std::end(mixtureOptions) - 1);
  longOptions.push_back({"help", no_argument, nullptr, helpOption});
  longOptions.push_back({"version", no_argument, nullptr, versionOption});
  longOptions.push_back({"limits", no_argument, nullptr, limitsOption});
  longOptions.push_back({nullptr, 0, nullptr, 0});
  // getopt_long permutes its argument vector; parseInput reads the original.
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  CommandLineScan scan;
  opterr = 0;
  optind = 0;
  int opt;
  while ((opt = getopt_long(argc, args.data(), optionLetters, longOptions.data(), nullptr)) != -1) {
    // Only the words themselves: getopt_long would also take "--he".
    const char* word = args[optind - 1];
    const bool info = opt == 'h' || (opt == helpOption && strcmp(word, "--help") == 0) ||
                      (opt == versionOption && strcmp(word, "--version") == 0) ||
                      (opt == limitsOption && strcmp(word, "--limits") == 0);
    if (info && scan.infoOption == 0) {
      scan.infoOption = opt == 'h' ? helpOption : opt;
    } else if (opt == 'm') {
      scan.mechanism = optarg;
    } else if (opt == 'o') {
      scan.outputDirectory = optarg;
    }
  }
  opterr = 1;
  optind = 0;
  return scan;
}

}  // namespace

void printHelp() {
  fputs(
      "Usage: tausens -T K -P atm -m MECHANISM -c COMPOSITION [options]\n"
      "       tausens -T K -P atm -m MECHANISM --phi PHI --fuel FUEL --oxidizer OXIDIZER "
      "[options]\n"
      "\n"
      "Ignition delay of a homogeneous adiabatic reactor, and its sensitivity to the rate of\n"
      "every reaction of the mechanism.\n"
      "\n"
      "  -T K       initial temperature (required), within the mechanism's thermodynamic data\n"
      "  -P atm     initial pressure (required), at most 1000 atm\n"
      "  -m path    mechanism file: YAML, or legacy CTI/XML (required)\n"
      "  -c text    composition in relative mole numbers, e.g. H2:1.0,N2:3.76,O2:1.0 (required)\n"
      "  --phi PHI        instead of -c: a fuel/oxidizer mixture of equivalence ratio PHI\n"
      "  --fuel text      its fuel in relative mole numbers, e.g. CH4:1\n"
      "  --oxidizer text  its oxidizer in relative mole numbers, e.g. O2:1,N2:3.76\n"
      "  -t s       total simulated time (default 10)\n"
      "  -a number  absolute tolerance of the time integration (default 1e-14)\n"
      "  -r number  relative tolerance of the time integration (default 1e-14)\n"
      "  -f number  residual-norm tolerance of the boundary value solve (default 1e-13)\n"
      "  -v         constant-volume reactor\n"
      "  -d         pressure follows dPdt.dat in the working directory (also with -o)\n"
      "  -s         boundary value solve and reaction sensitivities\n"
      "  -S         also species sensitivities (with -s)\n"
      "  -g N       keep a grid sample every N solver steps after the first microsecond\n"
      "             (default 10); any other N also keeps the samples from 1e-3 of the\n"
      "             delay on, as every grid does for an ignition of fewer than 10 samples\n"
      "  --thermo   also the sensitivities to every species' enthalpy of formation (with -s)\n"
      "  --density-top N\n"
      "             reactions in sensitivityDensity.dat, by |S_k| (default 20; 0: all)\n"
      "  --method NAME\n"
      "             how -s finds the sensitivities: bvp, the boundary value problem over the\n"
      "             trajectory's samples (the default), or adjoint, the adjoint of the time\n"
      "             integration (CVODES; not with -S)\n"
      "  --error-estimate auto|none\n"
      "             beside every S_k an estimate of its error (default auto: with bvp from\n"
      "             a second solve on the grid with midpoints, with adjoint from a second\n"
      "             backward pass at a 10 times looser tolerance); none: no estimate\n"
      "  --linear-solver dense|sparse|auto\n"
      "             the time integration's linear solver, and the blocks of the boundary\n"
      "             value and sensitivity Jacobians: dense LU, sparse KLU, or by the\n",
      stdout);
  printf("             mechanism's size (default auto: sparse from %d species)\n",
         sparseFromSpecies);
  fputs(
      "  -o DIR     write the output files into DIR (created if missing), not the working\n"
      "             directory\n"
      "  -q, --quiet\n"
      "             print only the results: delays, ranked sensitivities, notes, errors;\n"
      "             -qq only the errors\n"
      "  --force    run a -T outside the mechanism's thermodynamic data, or a -P above\n"
      "             1000 atm\n"
      "  -h, --help\n"
      "             print this text and exit\n"
      "  --version  print the versions of tausens, Cantera and SUNDIALS and exit\n"
      "  --limits   print the accepted ranges as JSON and exit (with -m: also its -T range)\n"
      "\n"
      "Example: tausens -T 1200.0 -P 1.0 -m gri30.yaml -c H2:1.0,N2:3.76,O2:1.0 -t 1e-03 -s\n"
      "\n"
      "The output files (output.dat, the sensitivity reports, summary.json, sensitivities.csv,\n"
      "sensitivityDensity.dat, the thermochemistry reports), tausens-plot and the exit statuses\n"
      "are described in doc/ (file-formats.md, figures.md, exit-statuses.md), reached from\n"
      "README.md, in the source tree and installed as share/doc/tausens/README.md.\n",
      stdout);
}

void printVersion() {
  printf("tausens %s\n", TAUSENS_VERSION);
  printf("built with Cantera %s and SUNDIALS %s\n", CANTERA_VERSION, SUNDIALS_VERSION);
}

int handleInfoOptions(int argc, char* argv[]) {
  const CommandLineScan scan = scanCommandLine(argc, argv);
  switch (scan.infoOption) {
    case helpOption: printHelp(); return 0;
    case versionOption: printVersion(); return 0;
    case limitsOption: return printLimits(scan.mechanism);
    default: return -1;
  }
}

std::string outputDirectoryArgument(int argc, char* argv[]) {
  return scanCommandLine(argc, argv).outputDirectory;
}
