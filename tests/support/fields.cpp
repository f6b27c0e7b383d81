#include "fields.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

#include "support/tool.h"

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0, tab;
  while ((tab = line.find('\t', start)) != std::string::npos) {
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  if (start < line.size()) fields.push_back(line.substr(start));
  return fields;
}

std::vector<double> toNumbers(const std::vector<std::string>& fields) {
  std::vector<double> numbers;
  for (const auto& f : fields) {
    char* end = nullptr;
    double v = strtod(f.c_str(), &end);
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
