// The reactions ranked by the magnitude of their ignition delay sensitivity:
// a block on standard output and sensitivities.csv.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/results.h"

struct UserData;

// Reactions shown in the block on standard output.
const int rankedSummaryLength = 10;

// Every reaction ranked by |S_k|, largest first; ties keep mechanism order.
// `groups` (duplicateGroups) fills in the members of duplicate reactions.
std::vector<RankedSensitivity> rankSensitivities(const std::vector<double>& ignSens,
                                                 const std::vector<std::string>& equations,
                                                 const std::vector<std::vector<int>>& groups = {});

// The ranking with every duplicate group merged into one entry (its first
// member's index and equation, the sum of its members' S_k, the members),
// ranked the same way.
std::vector<RankedSensitivity> mergeDuplicates(const std::vector<RankedSensitivity>& ranked);

// The block on standard output: a header line, then the first `count`
// reactions with their index from 0 and number from 1, S_k and (when the
// ranking has them) its error estimate, a duplicate marked with its group's
// numbers and summed S_k.
std::string rankedSummary(const std::vector<RankedSensitivity>& ranked, int count);

// A block: "Top n of N <what> (<columns>):" after an empty line, then
// rankedLines.
std::string rankedBlock(const std::vector<RankedSensitivity>& ranked, int count, const char* what,
                        const char* columns, bool reactionNumbers = false);

// The lines of such a block: rank, number, name padded to the longest shown,
// value, its error estimate where the entry has one; with `reactionNumbers`, also the number from 1
// after the index and the duplicate mark (`ranked` the whole ranking then, for the groups' sums).
std::string rankedLines(const std::vector<RankedSensitivity>& ranked, int count,
                        bool reactionNumbers = false);

// The shortest text that reads back as the same double.
std::string shortestNumber(double v);

// RFC 4180: a quoted field, its own double quotes doubled.
std::string csvQuoted(const std::string& field);

// sensitivities.csv: a header line, then one row per reaction in rank order:
// rank, reaction (index from 0), equation, S, then index_from_0,
// number_from_1, duplicate (true/false), duplicate_group (the number from
// 1 of the group's first member; empty when not a duplicate) and S_error
// (the estimate of S's error; empty without one).
std::string sensitivitiesCsv(const std::vector<RankedSensitivity>& ranked);

// sensitivities-merged.csv: the merged ranking (mergeDuplicates) in the
// columns of sensitivities.csv, members (numbers from 1, space-separated)
// in place of duplicate_group; a group's S_error is its members' summed.
std::string mergedSensitivitiesCsv(const std::vector<RankedSensitivity>& merged);

// A ranked list as CSV under `header`: rank, number, name, value, then what
// `more` gives a row (from its leading comma on); names quoted and values
// exact as in sensitivities.csv.
std::string rankedCsv(const char* header, const std::vector<RankedSensitivity>& ranked,
                      const std::function<std::string(const RankedSensitivity&)>& more = {});

// The numbers from 1 of a group's members, joined by `separator`.
std::string memberNumbers(const std::vector<int>& members, const char* separator);

// Stages a report written whole (stageOutput) and records it in the
// results' reportsWritten; a failure is reported on stderr and sets
// outputFailed. Returns whether it was staged.
bool stageReport(UserData* data, const char* name, const std::string& text);

// After a successful sensitivity phase: keeps the ranking for the run's
// summary, prints the block and writes sensitivities.csv and
// sensitivities-merged.csv atomically (a failure is reported on stderr and
// sets the record's outputFailed).
void reportRankedSensitivities(UserData* data, const std::vector<double>& ignSens);
