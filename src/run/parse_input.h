// The command line: its words into the values of a run request
// (run_request.h), through getopt_long and the option table (option_table.h).
#pragma once

#include "run/option_table.h"

struct RunRequest;
struct UserData;

// The next option of the command line by getopt_long on `tables`: its row,
// its own word in *word, what getopt_long returned in *opt (-1 at the end;
// '?' for an unknown option, an abbreviation of a long one, or a value
// missing, then with its row). The one reading of the words, for the parse
// and the scan for the info options alike.
const OptionRow* nextOption(int argc, char* argv[], const GetoptTables& tables, int* opt,
                            const char** word);

// The command line's words into `request` (dPdt.dat is read by the run):
// every option's value converted, the required inputs present. Returns 0, or
// -1 after printing why the words make no run (the usage text too, when they
// are wrong or incomplete). The rules the values keep are checkRequest's.
int parseCommandLine(int argc, char* argv[], RunRequest* request);

// parseCommandLine, then prepareRun: returns 0 when the run can go on, -1
// when it cannot (the reason printed).
int parseInput(UserData* data, int argc, char* argv[]);

// Usage text, on standard output, ending with the pointer to --help.
void printInstructions();
