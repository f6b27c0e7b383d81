// The output files of a directory as a reader sees them, and what makes
// them one run's complete set.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

nlohmann::json readJson(const std::string& path);

// Output name (core/output_names.h) -> contents, for every output present.
using ResultSet = std::map<std::string, std::string>;

ResultSet readResultSet(const std::string& dir);

// Writes every file of `set` into `dir`.
void writeResultSet(const std::string& dir, const ResultSet& set);

// Empty when `set` is one run's complete set by its own summary.json: the
// files the summary lists, with the sizes it gives, and no other output;
// otherwise what is wrong.
std::string setProblem(const ResultSet& set);

// Whether two sets hold the same results: the same files byte for byte, the
// summaries but for their times and run ids.
bool sameResults(const ResultSet& a, const ResultSet& b);

// The names in `dir` that only a run's commit makes, other than the lock:
// the journal and staged outputs, all of them starting with a dot.
std::vector<std::string> commitLeftovers(const std::string& dir);
