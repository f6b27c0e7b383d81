// The reactions ranked by the magnitude of their ignition delay sensitivity:
// a block on standard output and sensitivities.csv.
#pragma once

#include <string>
#include <vector>

#include "core/results.h"

struct UserData;

// Reactions shown in the block on standard output.
const int rankedSummaryLength = 10;

// Every reaction ranked by |S_k|, largest first; ties keep mechanism order.
std::vector<RankedSensitivity> rankSensitivities(const std::vector<double>& ignSens,
                                                 const std::vector<std::string>& equations);

// The block on standard output: a header line, then the first `count` lines.
std::string rankedSummary(const std::vector<RankedSensitivity>& ranked, int count);

// The lines of such a block: rank, number, name padded to the longest shown,
// value; `ranked` may list species as well as reactions.
std::string rankedLines(const std::vector<RankedSensitivity>& ranked, int count);

// The shortest text that reads back as the same double.
std::string shortestNumber(double v);

// RFC 4180: a quoted field, its own double quotes doubled.
std::string csvQuoted(const std::string& field);

// sensitivities.csv: a header line, then one row per reaction in rank order.
std::string sensitivitiesCsv(const std::vector<RankedSensitivity>& ranked);

// A ranked list as CSV under `header` (four columns: rank, number, name,
// value), names quoted and values exact as in sensitivities.csv.
std::string rankedCsv(const char* header, const std::vector<RankedSensitivity>& ranked);

// After a successful sensitivity phase: keeps the ranking for the run's
// summary, prints the block and writes sensitivities.csv atomically (a
// failure is reported on stderr and sets the record's outputFailed).
void reportRankedSensitivities(UserData* data, const std::vector<double>& ignSens);
