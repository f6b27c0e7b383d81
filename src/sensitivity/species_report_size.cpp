#include "species_report_size.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>

#include "core/diagnostics.h"
#include "core/ideal_gas_mix.h"
#include "core/memory_need.h"
#include "core/results.h"
#include "core/user_data.h"

namespace {

// Every field of a row is 15 characters and a tab.
const double fieldBytes = 16.0;

int digits(int k) { return static_cast<int>(std::to_string(k).size()); }

}  // namespace

double speciesReportBytes(UserData* data, const std::vector<int>& reactions) {
  const Layout& L = data->layout;
  // Two header lines and a row per point, of nsp + 2 fields and a newline.
  const double lines = (L.npts + 2.0) * (fieldBytes * (L.nsp + 2) + 1.0);
  double bytes = 0.0;
  for (int k : reactions) {
    // "#k: " and the equation right-aligned in 38 characters, a tab and a
    // newline; the block ends with two newlines.
    const double equation = std::max<double>(38, data->gas->reactionString(k).size());
    bytes += digits(k) + 3.0 + equation + 2.0 + lines + 2.0;
  }
  return bytes;
}

namespace {

// Refuses (false) a report of `bytes` for `reactions` that does not fit the
// output directory's free space, or notes one above the size noted; once.
bool judgeSpeciesReport(UserData* data, double bytes, size_t reactions) {
  Results& r = data->results;
  if (r.speciesReportRefused) return false;
  const Layout& L = data->layout;
  const std::string dir = outputDirectory(data);
  const double free = data->limits.freeSpace(dir);
  const std::string shape = std::to_string(reactions) + " reactions of " +
                            std::to_string(L.npts) + " points of " + std::to_string(L.nsp + 2) +
                            " values";
  const char* bound = "--species-top N keeps the blocks of the N reactions of largest |S_k| only";
  if (bytes > free) {
    printDiagnostic(
        "Error: speciesSensitivities.dat would take %s (%s), more than the %s free in '%s': it "
        "is left empty, and the run ends with status 74; %s\n",
        byteText(bytes).c_str(), shape.c_str(), byteText(free).c_str(), dir.c_str(), bound);
    r.speciesReportRefused = true;
    return false;
  }
  if (bytes > data->limits.speciesReportNoteBytes && !r.speciesReportNoted) {
    printDiagnostic("Note: speciesSensitivities.dat takes %s (%s); %s\n", byteText(bytes).c_str(),
                    shape.c_str(), bound);
    r.speciesReportNoted = true;
  }
  return true;
}

}  // namespace

std::vector<int> speciesReportReactions(UserData* data, const std::vector<double>& S) {
  const int nrxns = static_cast<int>(S.size());
  std::vector<int> reactions(nrxns);
  std::iota(reactions.begin(), reactions.end(), 0);
  const int top = data->options.speciesTop;
  if (top > 0 && top < nrxns) {
    std::stable_sort(reactions.begin(), reactions.end(),
                     [&S](int a, int b) { return std::fabs(S[a]) > std::fabs(S[b]); });
    reactions.resize(top);
    std::sort(reactions.begin(), reactions.end());
  }
  if (!judgeSpeciesReport(data, speciesReportBytes(data, reactions), reactions.size())) return {};
  return reactions;
}

void weighSpeciesReportEarly(UserData* data) {
  if (!data->options.writeSpeciesSensitivities) return;
  const int nrxns = data->layout.nrxns;
  const int top = data->options.speciesTop;
  std::vector<int> reactions(top > 0 && top < nrxns ? top : nrxns);
  std::iota(reactions.begin(), reactions.end(), 0);
  judgeSpeciesReport(data, speciesReportBytes(data, reactions), reactions.size());
}
