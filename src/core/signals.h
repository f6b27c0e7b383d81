// Interruption: SIGHUP, SIGINT, SIGPIPE and SIGTERM end a run without leaving
// anything of it behind. The handler kills the converter child (its whole
// process group) if one runs, removes the registered temporary files and then
// the registered directories, and exits with 128 + the signal number. Earlier
// results stay as they were, since outputs replace them only at teardown.
//
// The registry below is the program's one piece of process-wide state besides
// the run record: it is changed with those signals blocked, and the handler
// uses only async-signal-safe calls on it.
#pragma once

#include <csignal>
#include <sys/types.h>

// Installs the handler for each of the four signals that is not ignored (an
// ignored SIGHUP under nohup stays ignored).
void installSignalHandlers();

// Restores the default action of the signals the handler catches; for a child
// process between fork and exec.
void resetSignalsForChild();

// Blocks the four signals until releaseInterruptions(saved).
void holdInterruptions(sigset_t* saved);
void releaseInterruptions(const sigset_t* saved);

// A file (or, with directory set, an empty directory) to remove when the run
// is interrupted. A path longer than PATH_MAX is not registered.
void registerTemporaryPath(const char* path, bool directory = false);
void forgetTemporaryPath(const char* path);

// The converter child to kill on interruption; 0 for none.
void setConverterProcess(pid_t pid);
