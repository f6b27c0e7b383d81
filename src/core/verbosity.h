// How much a run prints: everything (the default), only its results (-q), or
// only its errors (-qq). The quiet levels silence standard output at the
// descriptor, so that the solver libraries' own lines go too; the results
// block reaches the real standard output through resultsOutput().
#pragma once

#include <cstdio>

enum class Verbosity {
  everything,  // the default
  results,     // -q: the delays, the skip lines and the ranked blocks; notes and errors
  errors,      // -qq: nothing on standard output, only errors on standard error
};

// Takes effect at once: what standard output holds so far is flushed first.
// Setting `everything` undoes a quiet level.
void setVerbosity(Verbosity level);
Verbosity verbosity();

// Where the results block goes: standard output, which under -q is the
// original standard output kept aside (and under -qq silenced with the rest).
FILE* resultsOutput();
