// The output files (the three tables, summary.json, sensitivities.csv) are
// written to temporary files beside them, staged, and renamed over their
// final names together when the run reaches its teardown, under a commit
// journal (commit_journal.h). A run that is rejected, interrupted or cannot
// write a file completely therefore leaves earlier results as they were, no
// file is cut off mid-row, a planted symlink is replaced rather than written
// through, and a run killed while committing has its commit completed by the
// next run: the files in a directory come from one run.
#pragma once

#include <cstdio>
#include <string>

struct UserData;

// Creates the temporary file for the output `name` in the output directory,
// remembers it in the record's pending outputs (and tells outputs.created) and
// registers it for removal on interruption; or, for a run that keeps its
// outputs in memory, a stream into memory. Returns the stream, or null with
// errno set (EISDIR when `name` is a
// directory, which could not be replaced).
FILE* createTemporaryOutput(UserData* data, const char* name);

// Writes `text` whole to a temporary file for the output `name`, renamed
// with the others by commitOutputs. Returns 0, or the errno of the step that
// failed (the temporary file is removed then).
int stageOutput(UserData* data, const char* name, const std::string& text);

// The path of an output of an earlier run that this run does not write,
// removed by commitOutputs so that it cannot pass for this run's.
void removeAtCommit(UserData* data, const std::string& path);

// Closes the outputs that are still open (closeOutputFile). When every
// output was written completely (outputFailed clear): makes the staged files
// durable, writes the journal, removes the outputs named by removeAtCommit,
// renames every staged output over its final name in the order staged (the
// empty ones included), and removes the journal; interruptions wait until it
// is done. Otherwise, or when the journal cannot be written, nothing is
// replaced: the staged files are removed, the earlier results are kept, and
// stderr says so. A removal or rename that fails is reported and ends the
// commit there, leaving the journal for the next run; so is a directory that
// cannot be synchronised or a journal that cannot be removed after the last
// step (the results are then in place). Failures set
// outputFailed. A run that keeps its outputs in memory keeps each by name
// instead, and touches no file.
void commitOutputs(UserData* data);

// Removes the temporary outputs of a run that does not reach its teardown.
void discardOutputs(UserData* data);
