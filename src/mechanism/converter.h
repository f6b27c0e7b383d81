// The child process that converts a legacy mechanism to YAML. Converting a
// CTI file executes it as a Python program, so the child runs under limits
// (ConverterLimits) and in a process group of its own that an interruption
// kills (signals.h).
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "core/input_limits.h"

class TemporaryPaths;

// How the converter ended.
struct ConverterExit {
  int startError = 0;     // errno when the program could not be started
  bool timedOut = false;  // killed after its limits' wallSeconds
  bool stopped = false;   // killed when `stop` was set
  int status = 0;         // its wait status otherwise
};

// Runs the program argv[0], found on PATH, with `argv`: standard input from
// /dev/null, standard output and error into the file `log`. `running` is
// called once the program has started. Waits for it to end, killing it when
// it outlasts the wall-clock limit or `stop` (when not null) is set;
// `paths` knows it meanwhile.
ConverterExit runConverter(char* const argv[], const std::string& log,
                           const ConverterLimits& limits, TemporaryPaths* paths,
                           const std::function<void()>& running,
                           const std::atomic<bool>* stop = nullptr);
