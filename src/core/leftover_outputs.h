// A run that dies without its handler running (SIGKILL, a crash, a power
// cut) leaves its staged outputs behind, up to hundreds of MB with -S; the
// next run in the directory removes them.
#pragma once

#include <string>

// In the output directory `dir` ("" for the working directory), once its
// lock is held and any journal completed (completeInterruptedCommit):
// removes every staged output there. None can belong to a live run, since
// each run holds the lock from before it stages anything until it ends, and
// none is needed for a journal any more. Says on stderr how many files, of
// how many bytes, it removed.
void removeLeftoverOutputs(const std::string& dir);
