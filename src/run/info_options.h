// The options that answer and end the run before anything else happens:
// -h (--help), --version and --limits; and the output directory, which main
// locks before the run reads the command line.
#pragma once

#include <string>

// Returns -1 when the command line asks for none of -h, --help, --version
// and --limits. Otherwise prints the answer of the first of them on standard
// output and returns the exit status: 0, or 255 when --limits cannot load the
// mechanism of -m (the reason on stderr).
int handleInfoOptions(int argc, char* argv[]);

// The value of the last -o, as the run's parse will read it; "" without one
// (*given says whether there was one).
std::string outputDirectoryArgument(int argc, char* argv[], bool* given = nullptr);

// The texts they print.
void printHelp();
void printVersion();
// --version's text: the versions of tausens and of the Cantera and SUNDIALS it was built with.
std::string versionText();
