// The output files (the three tables, summary.json, sensitivities.csv) are
// written to temporary files beside them and renamed over their final names
// together when the run reaches its teardown. A run that is rejected or
// interrupted therefore leaves earlier results as they were, an interrupted
// run leaves no file cut off mid-row, a planted symlink is replaced rather
// than written through, and the files in a directory always come from one run.
#pragma once

#include <cstdio>
#include <string>

struct UserData;

// Creates the temporary file for the output `name` in the working directory,
// remembers it in the record's pending outputs (and tells outputs.created) and registers it for
// removal on interruption. Returns the stream, or null with errno set (EISDIR when `name` is a
// directory, which could not be replaced).
FILE* createTemporaryOutput(UserData* data, const char* name);

// Writes `text` whole to a temporary file for the output `name`, renamed
// with the others by commitOutputs. Returns 0, or the errno of the step that
// failed (the temporary file is removed then).
int stageOutput(UserData* data, const char* name, const std::string& text);

// The path of an output of an earlier run that this run does not write,
// removed by commitOutputs so that it cannot pass for this run's.
void removeAtCommit(UserData* data, const std::string& path);

// Closes the outputs that are still open (closeOutputFile) and renames every
// temporary output over its final name, the empty ones included, then
// removes the outputs named by removeAtCommit; interruptions wait until it
// is done. A rename or removal that fails is reported (with the temporary
// file's name, which keeps the results) and sets outputFailed.
void commitOutputs(UserData* data);

// Removes the temporary outputs of a run that does not reach its teardown.
void discardOutputs(UserData* data);
