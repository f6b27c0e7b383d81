// summary.json: one run in a form that scripts read without custom parsing.
#pragma once

#include <nlohmann/json.hpp>

struct UserData;

// The summary of a run that will end with exit status `status`.
nlohmann::ordered_json runSummary(const UserData* data, int status);

// Stages summary.json beside the other output files, for a run that got
// past the gas set-up (otherwise does nothing), and has commitOutputs remove
// a sensitivities.csv of an earlier run when this one wrote none. A failure
// is reported on stderr and sets the record's outputFailed.
void writeRunSummary(UserData* data, int status);
