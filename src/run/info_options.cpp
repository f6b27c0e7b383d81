/*
 * Answers the options that print something and end the program, before the run itself reads the
 * command line. scanCommandLine walks the words with the getopt tables of the option table and
 * keeps the first info option and the last -m and -o. answerInfoOption then chooses the answer by
 * that row's name, and its -1 tells the caller to go on with the run. The help is put together
 * from the option table's rows, in their order, between a fixed head and tail.
 */
#include "info_options.h"

#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

#include <sundials/sundials_config.h>

#include "cantera/base/config.h"
#include "run/limits_report.h"
#include "run/option_table.h"
#include "run/parse_input.h"

CommandLineScan scanCommandLine(int argc, char* argv[]) {
  const GetoptTables tables = getoptTables();
  // getopt_long permutes its argument vector; parseInput reads the original.
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  CommandLineScan scan;
  // Words that cannot be read are skipped below, so getopt is kept from printing about them;
  // opterr is set back after the loop.
  opterr = 0;
  // Zero instead of 1 makes glibc's getopt start afresh, forgetting any position inside a group of
  // letters.
  optind = 0;
  int opt;
  const char* word = nullptr;
  for (;;) {
    const OptionRow* row = nextOption(argc, args.data(), tables, &opt, &word);
    if (opt == -1) break;
    if (opt == '?' || row == nullptr) continue;
    // With "--version -h" the second option fails this test and matches neither letter below, so
    // --version is answered.
    if (row->kind == OptionKind::info && scan.infoOption == nullptr) {
      scan.infoOption = row;
    } else if (row->letter == 'm') {
      scan.mechanism = optarg;
    } else if (row->letter == 'o') {
      scan.outputDirectory = optarg;
      scan.outputDirectoryGiven = true;
    }
  }
  opterr = 1;
  optind = 0;
  return scan;
}

void printHelp() {
  fputs(
      "Usage: tausens -T K -P atm -m MECHANISM -c COMPOSITION [options]\n"
      "       tausens -T K -P atm -m MECHANISM --phi PHI --fuel FUEL --oxidizer OXIDIZER "
      "[options]\n"
      "\n"
      "Ignition delay of a homogeneous adiabatic reactor, and its sensitivity to the rate of\n"
      "every reaction of the mechanism.\n"
      "\n",
      stdout);
  for (const OptionRow& row : optionTable()) {
    fputs(helpEntry(row).c_str(), stdout);
  }
  fputs(
      "\n"
      "Example: tausens -T 1200.0 -P 1.0 -m gri30.yaml -c H2:1.0,N2:3.76,O2:1.0 -t 1e-03 -s\n"
      "\n"
      "The output files (output.dat, the sensitivity reports, summary.json, sensitivities.csv,\n"
      "sensitivityDensity.dat, the thermochemistry reports), tausens-plot and the exit statuses\n"
      "are described in doc/ (file-formats.md, figures.md, exit-statuses.md), reached from\n"
      "README.md, in the source tree and installed as share/doc/tausens/README.md.\n",
      stdout);
}

std::string versionText() {
  return std::string("tausens ") + TAUSENS_VERSION + "\nbuilt with Cantera " + CANTERA_VERSION +
         " and SUNDIALS " + SUNDIALS_VERSION + "\n";
}

void printVersion() { fputs(versionText().c_str(), stdout); }

int answerInfoOption(const CommandLineScan& scan) {
  if (scan.infoOption == nullptr) return -1;
  const std::string which = scan.infoOption->name;
  if (which == "help") {
    printHelp();
    return 0;
  }
  if (which == "version") {
    printVersion();
    return 0;
  }
  // Reached by every info row not named above, at present --limits alone; a new info row needs its
  // own branch before this line.
  return printLimits(scan.mechanism);
}
