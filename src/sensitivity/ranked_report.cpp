/*
 * Turns the S_k of a run into a ranking and renders it as a text block and two CSV tables. Data
 * flows from the plain vector through rankSensitivities, gains error estimates, and then feeds the
 * summary, the full table and, through mergeDuplicates, the merged table. The text and CSV
 * builders return strings without touching the run's data; printing, staging and recording
 * failures are left to the two report functions at the end. Group sums look members up by reaction
 * index, so they need the complete ranking and not an excerpt.
 */
#include "ranked_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "core/console.h"
#include "core/diagnostics.h"
#include "core/output_commit.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"
#include "sensitivity/duplicate_reactions.h"
#include "sensitivity/error_estimate.h"
#include "core/output_names.h"

namespace {

// Largest |S| first; ties keep the order they come in.
void rankByMagnitude(std::vector<RankedSensitivity>* list) {
  // Values of 0.5 and -0.5 compare equal here, so their input order decides. A NaN would break the
  // strict ordering that the sort requires.
  std::stable_sort(list->begin(), list->end(),
                   [](const RankedSensitivity& a, const RankedSensitivity& b) {
                     return std::fabs(a.S) > std::fabs(b.S);
                   });
}

// The sum of the members' S_k, in mechanism order.
double groupSum(const std::vector<int>& members, const std::map<int, double>& S) {
  double sum = 0.0;
  // Signed values are added, so members of opposite sign cancel: 0.3 and -0.1 give 0.2. A member
  // absent from the map makes at() throw.
  for (int k : members) sum += S.at(k);
  return sum;
}

// The sum of the members' error estimates; none when a member has none.
std::optional<double> groupError(const std::vector<int>& members,
                                 const std::map<int, std::optional<double>>& errors) {
  double sum = 0.0;
  for (int k : members) {
    const std::optional<double>& e = errors.at(k);
    // A partial sum would pass for the whole group's error, so one missing estimate withdraws the
    // total.
    if (!e) return std::nullopt;
    sum += *e;
  }
  return sum;
}

// Whether a ranking carries error estimates (all its entries or none do).
bool estimated(const std::vector<RankedSensitivity>& ranked) {
  // Looking at the first entry is enough only while estimates are attached to the whole list or to
  // none of it.
  return !ranked.empty() && ranked.front().error.has_value();
}

// An error estimate as a CSV field: exact, or empty when there is none.
std::string errorField(const RankedSensitivity& s) {
  // The comma is written even without an estimate, which keeps the column count of every row
  // equal.
  return "," + (s.error ? shortestNumber(*s.error) : std::string());
}

std::map<int, double> byReaction(const std::vector<RankedSensitivity>& ranked) {
  std::map<int, double> S;
  for (const RankedSensitivity& s : ranked) S[s.reaction] = s.S;
  return S;
}

const char* flag(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string shortestNumber(double v) {
  char buf[64];
  // to_chars writes no terminating null, so the string is built from the returned end. The
  // shortest form of a double takes far fewer than 64 characters, hence no error check.
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

std::string csvQuoted(const std::string& field) {
  std::string q = "\"";
  for (char c : field) {
    // The character goes in first and a quote is then repeated, so a"b becomes "a""b".
    q += c;
    if (c == '"') q += '"';
  }
  return q + "\"";
}

std::string memberNumbers(const std::vector<int>& members, const char* separator) {
  std::string text;
  // The separator is skipped while the text is still empty, so it only stands between numbers:
  // members 0 and 4 with "+" give "1+5".
  for (int k : members) text += (text.empty() ? "" : separator) + std::to_string(k + 1);
  return text;
}

std::vector<RankedSensitivity> rankSensitivities(const std::vector<double>& ignSens,
                                                 const std::vector<std::string>& equations,
                                                 const std::vector<std::vector<int>>& groups) {
  std::vector<RankedSensitivity> ranked;
  for (size_t k = 0; k < ignSens.size(); k++) {
    // Reactions beyond the end of groups get no members, which is how the default empty list
    // works. The equations must be at least as long as ignSens.
    ranked.push_back({static_cast<int>(k), equations[k], ignSens[k],
                      k < groups.size() ? groups[k] : std::vector<int>(), std::nullopt});
  }
  rankByMagnitude(&ranked);
  return ranked;
}

std::vector<RankedSensitivity> mergeDuplicates(const std::vector<RankedSensitivity>& ranked) {
  // Both lookups are filled before any merging, because a group's first member may rank ahead of
  // the others it has to be summed with.
  const std::map<int, double> S = byReaction(ranked);
  std::map<int, std::optional<double>> errors;
  for (const RankedSensitivity& s : ranked) errors[s.reaction] = s.error;
  std::map<int, RankedSensitivity> entries;  // by first member: mechanism order
  for (const RankedSensitivity& s : ranked) {
    if (s.members.empty()) {
      entries[s.reaction] = s;
    } else if (s.members.front() == s.reaction) {
      // A group is entered once, when its first member comes up; the other members match neither
      // branch and drop out. With members 2 and 5 worth 0.3 and -0.1, only reaction 2 remains,
      // with 0.2.
      entries[s.reaction] = {s.reaction, s.equation, groupSum(s.members, S), s.members,
                             groupError(s.members, errors)};
    }
  }
  std::vector<RankedSensitivity> merged;
  // The map yields ascending reaction indices, so the stable sort that follows leaves ties in
  // mechanism order.
  for (const auto& entry : entries) merged.push_back(entry.second);
  rankByMagnitude(&merged);
  return merged;
}

std::string rankedLines(const std::vector<RankedSensitivity>& ranked, int count,
                        bool reactionNumbers) {
  // A count beyond the list is cut to its size, and a count of zero or less yields no lines.
  int n = std::min(count, static_cast<int>(ranked.size()));
  size_t width = 0;
  for (int i = 0; i < n; i++) {
    width = std::max(width, ranked[i].equation.size());
  }
  // Built from the whole ranking and not the n shown, since a shown duplicate may have members
  // ranked below the cut.
  const std::map<int, double> S = reactionNumbers ? byReaction(ranked) : std::map<int, double>();
  char line[160];
  std::string text;
  for (int i = 0; i < n; i++) {
    const RankedSensitivity& s = ranked[i];
    if (reactionNumbers) {
      snprintf(line, sizeof line, "%4d %5d %5d  ", i + 1, s.reaction, s.reaction + 1);
    } else {
      snprintf(line, sizeof line, "%4d %5d  ", i + 1, s.reaction);
    }
    text += line;
    // The equation is appended directly because its length has no bound, whereas line holds a
    // fixed 160 characters.
    text += s.equation;
    text.append(width - s.equation.size(), ' ');
    snprintf(line, sizeof line, "  %15.6e", s.S);
    text += line;
    if (s.error) {
      snprintf(line, sizeof line, "  %10.2e", *s.error);
      text += line;
    }
    if (reactionNumbers && !s.members.empty()) {
      // The sum is formatted first and appended after the numbers, giving for example "dup 1+5:
      // 2.000000e-01".
      snprintf(line, sizeof line, ": %.6e", groupSum(s.members, S));
      text += "  dup " + memberNumbers(s.members, "+") + line;
    }
    text += "\n";
  }
  return text;
}

std::string rankedBlock(const std::vector<RankedSensitivity>& ranked, int count, const char* what,
                        const char* columns, bool reactionNumbers) {
  char line[256];
  // snprintf cuts a header that exceeds the buffer, closing newline included, so what and columns
  // must stay short enough together.
  snprintf(line, sizeof line, "\nTop %d of %d %s (%s):\n",
           std::min(count, static_cast<int>(ranked.size())), static_cast<int>(ranked.size()), what,
           columns);
  return line + rankedLines(ranked, count, reactionNumbers);
}

std::string rankedSummary(const std::vector<RankedSensitivity>& ranked, int count) {
  return rankedBlock(ranked, count, "reactions by |S_k|",
                     estimated(ranked)
                         ? "rank, index from 0, number from 1, equation, S_k, its estimated error "
                           "(S_k less the converged S_k); dup: duplicate group and its summed S_k"
                         : "rank, index from 0, number from 1, equation, S_k; dup: duplicate "
                           "group and its summed S_k",
                     true);
}

std::string rankedCsv(const char* header, const std::vector<RankedSensitivity>& ranked,
                      const std::function<std::string(const RankedSensitivity&)>& more) {
  std::string csv = std::string(header) + "\n";
  int rank = 1;
  for (const RankedSensitivity& s : ranked) {
    // Calling an empty std::function throws, so more is tested before each use. Tied entries still
    // get consecutive ranks.
    csv += std::to_string(rank++) + "," + std::to_string(s.reaction) + "," + csvQuoted(s.equation) +
           "," + shortestNumber(s.S) + (more ? more(s) : "") + "\n";
  }
  return csv;
}

std::string sensitivitiesCsv(const std::vector<RankedSensitivity>& ranked) {
  return rankedCsv(
      "rank,reaction,equation,S,index_from_0,number_from_1,duplicate,duplicate_group,S_error",
      ranked, [](const RankedSensitivity& s) {
        return "," + std::to_string(s.reaction) + "," + std::to_string(s.reaction + 1) + "," +
               flag(!s.members.empty()) + "," +
               (s.members.empty() ? "" : std::to_string(s.members.front() + 1)) + errorField(s);
      });
}

std::string mergedSensitivitiesCsv(const std::vector<RankedSensitivity>& merged) {
  return rankedCsv("rank,reaction,equation,S,index_from_0,number_from_1,duplicate,members,S_error",
                   merged, [](const RankedSensitivity& s) {
                     // A reaction without duplicates lists its own number, so the members field is
                     // never empty here, unlike duplicate_group in the full table.
                     return "," + std::to_string(s.reaction) + "," +
                            std::to_string(s.reaction + 1) + "," + flag(!s.members.empty()) + "," +
                            (s.members.empty() ? std::to_string(s.reaction + 1)
                                               : memberNumbers(s.members, " ")) +
                            errorField(s);
                   });
}

bool stageReport(UserData* data, const char* name, const std::string& text) {
  // A nonzero result is taken as an errno value for the message. The name is recorded as written
  // only after success.
  int err = stageOutput(data, name, text);
  if (err != 0) {
    printDiagnostic("Error: writing '%s' failed: %s\n", name, strerror(err));
    data->gates.outputFailed = true;
    return false;
  }
  data->results.reportsWritten.insert(name);
  return true;
}

void reportRankedSensitivities(UserData* data, const std::vector<double>& ignSens) {
  std::vector<std::string> equations;
  for (size_t k = 0; k < ignSens.size(); k++) {
    equations.push_back(data->gas->reactionString(k));
  }
  Results& r = data->results;
  r.ranked = rankSensitivities(ignSens, equations, duplicateGroups(*data->gas));
  // Estimates must be attached before anything is rendered, since the block, both tables and the
  // merged errors read them from these entries.
  attachErrorEstimates(r.errorReference, &*r.ranked);
  // Marked where an estimate was asked for and none could be made.
  writeResult((r.sensitivitiesUnverified
                   ? "\nUnverified: no estimate of these S_k's errors could be made"
                   : "") +
              rankedSummary(*r.ranked, rankedSummaryLength));

  // Results of the two calls are not combined: a failure of the first still lets the second be
  // staged, and either one sets outputFailed.
  stageReport(data, sensitivitiesCsvName, sensitivitiesCsv(*r.ranked));
  stageReport(data, mergedSensitivitiesCsvName, mergedSensitivitiesCsv(mergeDuplicates(*r.ranked)));
}
