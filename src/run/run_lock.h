// One run at a time in an output directory: two runs there would write their
// outputs over each other. Readers of the outputs may take the same lock
// shared (doc/output-guarantees.md).
#pragma once

#include "core/exit_statuses.h"

#include <string>

// The lock file, left in the directory (removing it would let a third run
// lock a new file while a second still waits on the old one).
const char* const runLockName = ".tausens.lock";

// Takes an exclusive lock on runLockName in `dir` (-o's, which must exist;
// "" for the working directory), held until the process ends or, with
// `held`, until *held (-1 when none was taken) is closed: the lock is the
// open file's, so that two runs of one process exclude each other too. The
// file is created if missing, never through a link. Returns 0; or, after saying why
// on stderr (naming the file), directoryBusyStatus when another run holds it,
// when it is not a regular file of this user's, or when it cannot be created,
// opened or locked: no run goes on without the lock.
int lockOutputDirectory(const std::string& dir, int* held = nullptr);
