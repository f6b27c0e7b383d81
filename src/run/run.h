// One whole run of the program, from its inputs to teardown: the command
// line's (runTausens) and that of a program that calls tausens (Run).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>

#include "core/exit_statuses.h"
#include "core/input_limits.h"
#include "core/options.h"
#include "run/run_request.h"

class Console;
class TemporaryPaths;

// What a caller other than main may change about a run: tests set the sample
// store's first room, lower the limits (the samples' among them) and inject
// faults into the outputs.
struct RunHooks {
  int sampleCapacity = initialSampleRoom;
  // Called with the final name and descriptor of each temporary output.
  std::function<void(const char* name, int fd)> outputCreated;
  RunLimits limits;
  // The command line's main shares these with its signal handler; null: the
  // run keeps its own.
  TemporaryPaths* temporaries = nullptr;
  // Stops the run when set (from another thread): it ends with
  // stoppedStatus, its temporary outputs removed, earlier results kept.
  const std::atomic<bool>* stop = nullptr;
};

// A run from values. Its messages go to the console given (standard output
// and error without one), its output files to a directory or into memory; it
// keeps no state outside itself, so that runs on two threads do not meet.
class TausensRun {
 public:
  explicit TausensRun(RunRequest request, RunHooks hooks = RunHooks());

  // The output files go to `directory` (the request's -o: created if missing;
  // the working directory when empty), through the same temporary files and
  // commit as the command line's, under the directory's lock (held for the
  // run) when `lock` is set. By default they go to the request's directory,
  // unlocked (the command line's main takes the lock for the process).
  void writeTo(std::string directory, bool lock);
  // The output files are kept in memory (files()); nothing is written to disk.
  void keepInMemory();

  // Runs to teardown; returns the command line's exit status for the same
  // inputs (run.h of runTausens), 75 when the directory is another run's.
  int execute(Console* console = nullptr);

  // The output files of a run kept in memory, by name, once it has executed;
  // of a run that locked its directory, those there when it ended, read
  // before the lock was released.
  const std::map<std::string, std::string>& files() const { return files_; }

 private:
  RunRequest request_;
  RunHooks hooks_;
  bool lock_ = false;
  bool inMemory_ = false;
  std::map<std::string, std::string> files_;
};

// Returns the process exit status (core/exit_statuses.h): 0 for every run
// that reaches teardown, -1 when the inputs are rejected, 1 when a stage
// cannot get the memory it needs, 74 when an output file (standard output
// included) could not be written completely; or that of the info option
// the command line asks for (info_options.h).
int runTausens(int argc, char* argv[], const RunHooks& hooks = RunHooks());

// The same for a command line whose info options were answered (none asked for).
int runCommandLine(int argc, char* argv[], const RunHooks& hooks);

// Creates the output directory `dir` ("" for the working directory) if
// missing, locks it (with `held`, as lockOutputDirectory), completes a
// commit that a run which died there left and removes its staged files.
// Returns 0, or the status of a run refused: rejectedStatus when the
// directory cannot be made, directoryBusyStatus when it is another run's.
int takeOutputDirectory(const std::string& dir, int* held = nullptr);
