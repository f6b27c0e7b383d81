// Keeps the libraries' own diagnostics off standard output, which carries
// only the program's lines, and stops GSL from aborting the process.
#pragma once

// Routes Cantera's logger to standard error and installs a GSL error handler
// that reports instead of aborting. Called once, before any library call.
void installDiagnostics();
