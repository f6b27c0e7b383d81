// Runs of the real binary under conditions runTool does not set up: closed or
// unusual standard descriptors, a time limit and an address-space limit (so
// that an input that would hang or exhaust memory fails its test instead of
// the suite), and runs that are started now and waited for later.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "run/run.h"
#include "support/tool.h"

struct Guard {
  std::vector<std::string> env;  // "NAME=value" added to or replacing the environment
  // Descriptors 0, 1, 2: a path to open there, or "" to leave it closed.
  // Defaults: /dev/null, then files whose contents the result carries.
  std::string stdio[3] = {"/dev/null", "<capture>", "<capture>"};
  int timeoutSeconds = 120;    // the process is killed after this
  long addressSpaceBytes = 0;  // RLIMIT_AS when > 0 (not applied under AddressSanitizer)
  long fileSizeBytes = 0;      // RLIMIT_FSIZE when > 0, with SIGXFSZ ignored: writes fail
  int uid = -1;                // when >= 0, the user to run as (the test runs as root)
  // Words before the program's path: a tracer such as strace and its options.
  std::vector<std::string> wrapper;
};

struct StartedTool {
  pid_t pid = -1;
  std::string outPath, errPath;
  int timeoutSeconds = 0;
};

// Starts tausens with `args` in `dir`; SIGINT and SIGTERM have their default
// actions in it whatever the test process inherited.
StartedTool startTool(const std::vector<std::string>& args, const std::string& dir,
                      const Guard& guard = Guard());

// Starts a run long enough to be stopped while it writes its outputs
// (GRI-Mech 3.0, -s -S) in `dir`, and returns once its staged output.dat
// holds something; with pid -1 (the run killed) if it never does.
StartedTool startLongRun(const std::string& dir);

// Waits for it (killing it with SIGKILL after its time limit) and collects
// what it printed.
ToolResult waitTool(StartedTool& started);

ToolResult runGuarded(const std::vector<std::string>& args, const std::string& dir,
                      const Guard& guard = Guard());

// Runs the program in-process, in a forked child working in `dir`, after
// `prepare` (which may set the program's test variables or limits) has run
// in that child, with `hooks`; standard output and error are captured.
ToolResult runInChild(const std::vector<std::string>& args, const std::string& dir,
                      const std::function<void()>& prepare, const RunHooks& hooks = RunHooks());

// Hooks under which a run keeps at most `capacity` trajectory samples.
RunHooks sampleCapacityHooks(int capacity);

// Hooks under which the output `name` writes to /dev/full (a symlink to it
// would be replaced, not written through: its temporary file is swapped for
// the device instead).
RunHooks outputOnFullDevice(const std::string& name);

// Polls `condition` every few milliseconds for up to `seconds`; true once it held.
template <typename Condition>
bool eventually(Condition condition, double seconds = 60);

// Names in `dir`, sorted, without "." and "..".
std::vector<std::string> listDir(const std::string& dir);

template <typename Condition>
bool eventually(Condition condition, double seconds) {
  for (double waited = 0; waited < seconds; waited += 0.005) {
    if (condition()) return true;
    usleep(5000);
  }
  return condition();
}
