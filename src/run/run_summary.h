// summary.json: one run in a form that scripts read without custom parsing.
#pragma once

#include <nlohmann/json.hpp>

struct UserData;

// The summary of a run that will end with exit status `status`.
nlohmann::ordered_json runSummary(const UserData* data, int status);

// The reports written whole (stageOutput) by some runs only: a run that
// does not write one has commitOutputs remove that of an earlier run.
inline const char* const wholeReports[] = {"sensitivities.csv", "sensitivities-merged.csv",
                                           "sensitivityDensity.dat", "thermoSensitivities.dat",
                                           "thermo-sensitivities.csv"};

// Stages summary.json beside the other output files, for a run that got
// past the gas set-up (otherwise does nothing), and has commitOutputs remove
// the reports of wholeReports of an earlier run that this one did not write.
// A failure
// is reported on stderr and sets the record's outputFailed.
void writeRunSummary(UserData* data, int status);
