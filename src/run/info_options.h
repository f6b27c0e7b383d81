// The two long options, --help and --version: they print and end the run
// before anything else happens.
#pragma once

// Returns true when the command line asks for --help or --version (the
// first of them wins), after printing the answer on standard output.
bool handleInfoOptions(int argc, char* argv[]);

// The texts they print.
void printHelp();
void printVersion();
