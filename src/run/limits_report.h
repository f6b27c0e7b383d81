// --limits: the ranges a run accepts, as JSON on standard output, so that a
// caller (tausens-sweep's file checks, a notebook) can check its values
// against the program's own bounds before it runs.
#pragma once

#include <string>

// Prints the ranges; with `mechanism` (-m) also the -T range of its
// thermodynamic data. Returns 0, or 255 after saying on stderr why the
// mechanism cannot be loaded.
int printLimits(const std::string& mechanism);
