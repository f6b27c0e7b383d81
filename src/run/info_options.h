// The options that answer and end the run before anything else happens:
// -h (--help), --version and --limits; and the output directory, which main
// locks before the run reads the command line.
#pragma once

#include <string>

#include "run/option_table.h"

// What main needs of the command line before the run reads it, read as the
// run's parse reads it (without complaints): a value of an option is never
// taken for an info option ("--fuel --help" names a fuel).
struct CommandLineScan {
  const OptionRow* infoOption = nullptr;  // the first of -h, --help, --version, --limits
  std::string mechanism;                  // the last -m
  std::string outputDirectory;            // the last -o
  bool outputDirectoryGiven = false;
};
CommandLineScan scanCommandLine(int argc, char* argv[]);

// Returns -1 when the scan found none of -h, --help, --version and --limits.
// Otherwise prints the answer of the first of them on standard output and
// returns the exit status: 0, or 255 when --limits cannot load the mechanism
// of -m (the reason on stderr).
int answerInfoOption(const CommandLineScan& scan);

// The texts they print.
void printHelp();
void printVersion();
// --version's text: the versions of tausens and of the Cantera and SUNDIALS it was built with.
std::string versionText();
