// The tables the program writes: output.dat and the reports, one row a line,
// fields separated (in output.dat and the species report, ended) by tabs.
#pragma once

#include <map>
#include <string>
#include <vector>

// The fields of `line` between its tabs, every one: a tab at the end leaves
// an empty last field.
std::vector<std::string> tabFields(const std::string& line);

// The fields of `line`; a tab after the last field ends it, it does not add
// an empty one.
std::vector<std::string> splitFields(const std::string& line);

// v as the program prints its reals: "%15.6e".
std::string e15(double v);

// The fields as numbers; NaN for a field that is not wholly one, so that it
// fails any comparison.
std::vector<double> toNumbers(const std::vector<std::string>& fields);

// The rows of a table file whose every field ends with a tab (output.dat, the
// species report); a line that does not end so fails the calling test.
std::vector<std::vector<std::string>> readTable(const std::string& path);

// The S_k of the reaction lines ("Reaction     k:    S_k") of standard output.
std::map<int, double> printedSensitivities(const std::string& out);

// The reaction numbers of `s`, largest |S_k| first.
std::vector<int> rankByMagnitude(const std::map<int, double>& s);

// The rows of a CSV file (RFC 4180 quoting) as fields.
std::vector<std::vector<std::string>> csvRows(const std::string& path);

// sensitivities.csv in `dir` as reaction -> S (every digit).
std::map<int, double> csvSensitivities(const std::string& dir);
