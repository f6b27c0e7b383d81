// One run at a time in an output directory: two runs there would write their
// outputs over each other.
#pragma once

#include <string>

// The lock file, left in the directory (removing it would let a third run
// lock a new file while a second still waits on the old one).
const char* const runLockName = ".tausens.lock";

// Exit status of a run refused because another holds the directory.
const int directoryBusyStatus = 75;

// Takes an exclusive lock on runLockName in `dir` (-o's, which must exist;
// "" for the working directory), held until the process ends. Returns 0; or, after saying why on
// stderr, directoryBusyStatus when another run holds it, 255 when the lock file is not a regular
// file. A directory where no file can be created is not locked: the run fails there anyway, when it
// creates its outputs.
int lockOutputDirectory(const std::string& dir);
