// The commit journal. A run renames its staged outputs over their final
// names only after one small file, the journal, names the run and every step
// of the commit and is on disk; the journal is removed after the last step.
// A run killed in between leaves it behind, and the next run in the directory
// carries out what is left of it before anything else, under the lock; so a
// directory without a journal holds one run's complete set of outputs
// (doc/output-guarantees.md states what is promised, and when).
#pragma once

#include <string>
#include <vector>

const char* const journalName = ".tausens.journal";

struct CommitStep {
  std::string staged;  // the staged file's name; empty: remove `final`
  std::string final;   // the output's name in the directory
};

struct CommitJournal {
  std::string runId;
  std::vector<CommitStep> steps;  // in the order they are taken
};

// The name of the staged file of output `name` for a set of random
// characters (mkostemp's XXXXXX), and whether `file` is such a name.
std::string stagedNameTemplate(const char* name);
bool isStagedName(const std::string& file, std::string* output = nullptr);

// Writes `journal` into `dir` and makes it durable (the file, then the
// directory). Returns 0, or the errno of the step that failed (the journal
// is removed then, unless it was another's in the way: EEXIST).
int writeJournal(const std::string& dir, const CommitJournal& journal);

// Takes the steps not yet taken: removes a final name that still exists,
// renames a staged file that still exists (counted in *taken). Returns -1
// when every step is done, else the index of the step that failed, with
// errno set.
int applyJournal(const std::string& dir, const CommitJournal& journal, int* taken = nullptr);

// Says on stderr that `step` failed with errno `err`, and then `outcome`.
void reportCommitStep(const CommitStep& step, int err, const char* outcome);

// After the last step: makes the renames durable and removes the journal.
// A directory that cannot be synchronised keeps the journal, which the next
// run finds already carried out. Returns 0, or -1 after saying on stderr
// which of the two failed.
int closeJournal(const std::string& dir);

// Called once the lock of the output directory `dir` ("" for the working
// directory) is held, before anything else: completes the journal of a run
// that died while committing (with a note on stderr), and removes one that
// was cut off while being written (its run had renamed nothing). A journal,
// or a staged file it names, that is not a regular file of this user's is
// refused as the lock is: another user could make its files this run's.
// Returns 0, or -1 after saying on stderr which step cannot be taken; the
// journal is then left for a later run.
int completeInterruptedCommit(const std::string& dir);
