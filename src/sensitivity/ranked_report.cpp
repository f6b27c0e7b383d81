#include "ranked_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/diagnostics.h"
#include "core/output_commit.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"

std::string shortestNumber(double v) {
  char buf[64];
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

std::string csvQuoted(const std::string& field) {
  std::string q = "\"";
  for (char c : field) {
    q += c;
    if (c == '"') q += '"';
  }
  return q + "\"";
}

std::vector<RankedSensitivity> rankSensitivities(const std::vector<double>& ignSens,
                                                 const std::vector<std::string>& equations) {
  std::vector<RankedSensitivity> ranked;
  for (size_t k = 0; k < ignSens.size(); k++) {
    ranked.push_back({static_cast<int>(k), equations[k], ignSens[k]});
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const RankedSensitivity& a, const RankedSensitivity& b) {
                     return std::fabs(a.S) > std::fabs(b.S);
                   });
  return ranked;
}

std::string rankedLines(const std::vector<RankedSensitivity>& ranked, int count) {
  int n = std::min(count, static_cast<int>(ranked.size()));
  size_t width = 0;
  for (int i = 0; i < n; i++) {
    width = std::max(width, ranked[i].equation.size());
  }
  char line[160];
  std::string text;
  for (int i = 0; i < n; i++) {
    snprintf(line, sizeof line, "%4d %5d  ", i + 1, ranked[i].reaction);
    text += line;
    text += ranked[i].equation;
    text.append(width - ranked[i].equation.size(), ' ');
    snprintf(line, sizeof line, "  %15.6e\n", ranked[i].S);
    text += line;
  }
  return text;
}

std::string rankedSummary(const std::vector<RankedSensitivity>& ranked, int count) {
  int n = std::min(count, static_cast<int>(ranked.size()));
  char line[160];
  snprintf(line, sizeof line,
           "\nTop %d of %d reactions by |S_k| (rank, reaction, equation, S_k):\n", n,
           static_cast<int>(ranked.size()));
  return line + rankedLines(ranked, count);
}

std::string sensitivitiesCsv(const std::vector<RankedSensitivity>& ranked) {
  return rankedCsv("rank,reaction,equation,S", ranked);
}

std::string rankedCsv(const char* header, const std::vector<RankedSensitivity>& ranked) {
  std::string csv = std::string(header) + "\n";
  int rank = 1;
  for (const RankedSensitivity& s : ranked) {
    csv += std::to_string(rank++) + "," + std::to_string(s.reaction) + "," + csvQuoted(s.equation) +
           "," + shortestNumber(s.S) + "\n";
  }
  return csv;
}

void reportRankedSensitivities(UserData* data, const std::vector<double>& ignSens) {
  std::vector<std::string> equations;
  for (size_t k = 0; k < ignSens.size(); k++) {
    equations.push_back(data->gas->reactionString(k));
  }
  Results& r = data->results;
  r.ranked = rankSensitivities(ignSens, equations);
  fputs(rankedSummary(*r.ranked, rankedSummaryLength).c_str(), stdout);

  int err = stageOutput(data, "sensitivities.csv", sensitivitiesCsv(*r.ranked));
  if (err != 0) {
    printDiagnostic("Error: writing 'sensitivities.csv' failed: %s\n", strerror(err));
    data->gates.outputFailed = true;
  } else {
    r.csvWritten = true;
  }
}
