/*
 * Parses the text the program prints and the tables it writes into strings, numbers and maps keyed
 * by reaction number. Tab-separated lines go through tabFields, from which splitFields drops the
 * empty field after a closing tab. CSV files have their own quote-aware splitter, and the numeric
 * helpers turn its fields or regex matches into values.
 */
#include "fields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>

#include "support/tool.h"

std::string e15(double v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%15.6e", v);
  return buf;
}

std::vector<std::string> tabFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0, tab;
  while ((tab = line.find('\t', start)) != std::string::npos) {
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  // Whatever follows the last tab is pushed even when empty, so the result has at least one field:
  // "a", tab, "b", tab gives "a", "b" and "".
  fields.push_back(line.substr(start));
  return fields;
}

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields = tabFields(line);
  // Removes one empty field at most, so an empty column before the closing tab survives; an empty
  // line gives no fields.
  if (fields.back().empty()) fields.pop_back();
  return fields;
}

std::vector<double> toNumbers(const std::vector<std::string>& fields) {
  std::vector<double> numbers;
  for (const auto& f : fields) {
    char* end = nullptr;
    double v = strtod(f.c_str(), &end);
    // The first test rejects text with no number in it, the second a number with something after
    // it, such as "1.5x".
    numbers.push_back(end != f.c_str() && *end == '\0' ? v : NAN);
  }
  return numbers;
}

std::vector<std::vector<std::string>> readTable(const std::string& path) {
  std::vector<std::vector<std::string>> table;
  for (const auto& line : splitLines(readFile(path))) {
    EXPECT_TRUE(line.empty() || line.back() == '\t') << path << ": every line ends with a tab";
    table.push_back(splitFields(line));
  }
  return table;
}

std::map<int, double> printedSensitivities(const std::string& out) {
  std::map<int, double> s;
  // The newline in front ties the match to the start of a line. A reaction printed twice keeps its
  // last value.
  std::regex line("\nReaction +([0-9]+): +([-+0-9.e]+|-?nan|-?inf)");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
       ++it) {
    s[std::stoi((*it)[1])] = std::stod((*it)[2]);
  }
  return s;
}

std::vector<int> rankByMagnitude(const std::map<int, double>& s) {
  std::vector<int> k;
  for (const auto& [i, v] : s) k.push_back(i);
  // Reactions of equal magnitude come in no fixed order.
  std::sort(k.begin(), k.end(),
            [&](int a, int b) { return std::fabs(s.at(a)) > std::fabs(s.at(b)); });
  return k;
}

std::vector<std::vector<std::string>> csvRows(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : splitLines(readFile(path))) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); i++) {
      char c = line[i];
      // Inside quotes a doubled quote stands for one, and the second is skipped so that it does
      // not end the quoting. Lines are split beforehand, so a quoted field cannot contain a line
      // break.
      if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        i++;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        fields.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

std::map<int, double> csvSensitivities(const std::string& dir) {
  std::map<int, double> S;
  auto rows = csvRows(dir + "/sensitivities.csv");
  // Row 0 is the header; column 1 holds the reaction number and column 3 its S.
  for (size_t i = 1; i < rows.size(); i++) S[std::stoi(rows[i][1])] = std::stod(rows[i][3]);
  return S;
}
