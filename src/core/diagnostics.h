// Keeps the libraries' own diagnostics off standard output, which carries
// only the program's lines, and stops GSL from aborting the process.
#pragma once

// Routes Cantera's logger to standard error and installs a GSL error handler
// that reports instead of aborting. Called once, before any library call.
void installDiagnostics();

// Writes a note, warning or error (the format says which) to standard error,
// after what standard output holds so far, so that a terminal shows both in
// the order they were written. Under -qq only errors: a format that starts
// with "Note:" or "Warning:" prints nothing, as do Cantera's log and warnings.
void printDiagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));
