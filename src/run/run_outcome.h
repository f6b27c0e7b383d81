// How a run ended, in one word for scripts: summary.json's "outcome" with
// its "message", and the Python result's. doc/file-formats.md lists the words.
#pragma once

#include <string>

struct UserData;

enum class Outcome {
  ok,                   // everything asked for was computed
  noHeatRelease,        // the mixture cannot ignite: no ignition delay
  noIgnition,           // no ignition before the end time (or no integration, -t 0)
  integrationFailed,    // the ignition run stopped before the end time
  bvpSkipped,           // -s, but the boundary value problem could not be posed
  bvpFailed,            // the boundary value solve failed or landed elsewhere
  adjointFailed,        // the backward integration failed
  sensitivitiesFailed,  // a sensitivity is not a number
  memory,               // a stage could not get the memory it needs (status 1)
  outputFailed,         // an output file could not be written completely (status 74)
  interrupted,          // stopped by a signal or the caller (statuses 129 to 143)
};

// Its word: "ok", "no-heat-release", ...
const char* outcomeWord(Outcome outcome);

// The outcome of a run that ends with exit status `status`, from what its
// stages recorded (the first thing that went wrong decides), and in
// *message why (empty for ok).
Outcome runOutcome(const UserData* data, int status, std::string* message);
