// Interruption: SIGHUP, SIGINT, SIGPIPE and SIGTERM end a command-line run
// without leaving anything of it behind. The handler kills the converter
// child (its whole process group) if one runs, removes the temporary files
// and then the directories registered with the run's TemporaryPaths, and
// exits with 128 + the signal number. Earlier results stay as they were,
// since outputs replace them only at teardown.
//
// Each run keeps its own TemporaryPaths; only the command line's main, which
// runs one, hands it to the handler (the one piece of process-wide state,
// as a handler needs it). A run inside another program, which keeps its own
// signals, removes its temporary files itself when it ends.
#pragma once

#include <climits>
#include <csignal>
#include <sys/types.h>

// The files (or empty directories) to remove and the converter child to kill
// when the process is interrupted; changed with the four signals blocked in
// the changing thread, read by the handler with async-signal-safe calls only.
class TemporaryPaths {
 public:
  // A path longer than PATH_MAX is not registered.
  void add(const char* path, bool directory = false);
  void forget(const char* path);
  // The converter child to kill on interruption; 0 for none.
  void setConverterProcess(pid_t pid);
  // Kills the converter and removes the paths: async-signal-safe.
  void cleanUp();

 private:
  enum Kind : sig_atomic_t { unused = 0, file = 1, directory = 2 };
  struct Entry {
    volatile sig_atomic_t kind = unused;
    char path[PATH_MAX];
  };
  // Room for the five outputs and the converter's directory with its two files.
  Entry entries_[12];
  volatile pid_t converterPid_ = 0;
};

// Installs the handler for each of the four signals that is not ignored (an
// ignored SIGHUP under nohup stays ignored); it cleans up `paths`.
void installSignalHandlers(TemporaryPaths* paths);

// From now on SIGHUP, SIGINT or SIGTERM first only asks the run to stop (the
// handler says so and returns; interruptionDeferred then gives the signal):
// for the stages after the ignition run, whose results the run then keeps. A
// second signal, and SIGPIPE (nothing can be said any more), end the process
// at once as before.
void deferInterruptions();

// The signal that asked the run to stop since deferInterruptions, or 0.
int interruptionDeferred();

// Restores the default action of the signals the handler catches; for a child
// process between fork and exec.
void resetSignalsForChild();

// Blocks the four signals in the calling thread until releaseInterruptions(saved).
void holdInterruptions(sigset_t* saved);
void releaseInterruptions(const sigset_t* saved);
