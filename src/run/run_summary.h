// summary.json: one run in a form that scripts read without custom parsing.
#pragma once

#include <nlohmann/json.hpp>

#include "core/output_names.h"

struct UserData;

// The summary of a run that will end with exit status `status`. Besides the
// results it names the run's id and every other file of its set with its
// size (the outputs staged so far), so that a reader can check that the
// files it reads are this run's.
nlohmann::ordered_json runSummary(const UserData* data, int status);

// Stages summary.json beside the other output files, last, for a run that
// got past the gas set-up (otherwise does nothing), and has commitOutputs
// remove the reports of wholeReports of an earlier run that this one did
// not write. A failure is reported on stderr and sets the record's
// outputFailed.
void writeRunSummary(UserData* data, int status);
