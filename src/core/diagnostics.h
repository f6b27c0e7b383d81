// Keeps the libraries' own diagnostics off standard output, which carries
// only the program's lines, and stops GSL from aborting the process.
#pragma once

#include <string>

// Routes Cantera's logger to standard error and installs a GSL error handler
// that reports instead of aborting. Called by each run before any library
// call; the first call sets both.
void installDiagnostics();

// Writes a note, warning or error (the format says which) to the console's
// standard error (for the command line: after what standard output holds so
// far, so that a terminal shows both in the order they were written; under
// -qq only errors: a text that starts with "Note:" or "Warning:" prints
// nothing, as do Cantera's log and warnings).
void printDiagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A message of CVODE's or KINSOL's as their own error handler words it.
std::string solverMessage(bool warning, const char* module, const char* function, const char* msg);

// CVODE's error handler: its messages to standard error through
// printDiagnostic (so a run's console gets them). `warningCode` is the
// solver's code for a warning.
template <int warningCode>
void reportSolverMessage(int code, const char* module, const char* function, char* msg, void*) {
  printDiagnostic("%s", solverMessage(code == warningCode, module, function, msg).c_str());
}
