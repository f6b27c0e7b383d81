/*
 * Splits each ranked reaction's sensitivity into one term per grid interval and stages the terms
 * as a tab-separated table. The shared reporter picks the reactions from the stored ranking and
 * passes them to a callback, which computes the numbers and formats the text; a caller with other
 * windows of time can supply its own callback. The order of the chosen reactions fixes the column
 * order in both the header and the density array, so the two lists must stay parallel.
 */
#include "sensitivity_density.h"

#include <cstdio>
#include <cstring>

#include "core/diagnostics.h"
#include "core/output_commit.h"
#include "core/user_data.h"
#include "sensitivity/production_weights.h"
#include "core/output_names.h"

std::vector<double> sensitivityDensity(const UserData* data, const PointChemistry& chem, N_Vector u,
                                       const double* lambda, const std::vector<int>& reactions) {
  const Layout& L = data->layout;
  const int n = static_cast<int>(reactions.size());
  const auto points = L.points(static_cast<const double*>(N_VGetArrayPointer(u)));
  // The delay itself, read at point 0, divides each term; the tau of point h only scales that
  // point's rates.
  const double tau = points.tau(0);
  // One row of n values per interval h - 1.
  std::vector<double> density(static_cast<size_t>(L.npts > 1 ? L.npts - 1 : 0) * n);
  // A view into density's own memory, so density must not be resized while rows is in use.
  const GridPoints<double> rows(density.data(), n);
  std::vector<double> g(L.nsp), G(L.nrxns);
  for (int h = 1; h < L.npts; h++) {
    // g depends on the point, and G is built from g, so both are refilled for each h in this
    // order.
    productionWeights(data, chem, h, lambda, g.data());
    reactionWeights(chem, g.data(), G.data());
    const double tauH = points.tau(h);
    const double* q = chem.rates(h);
    double* row = rows.point(h - 1);
    for (int j = 0; j < n; j++) {
      const int k = reactions[j];
      // With tauH 0.5, q 2, G -3 and tau 10 the term is 0.5 * -6 / 10 = -0.3.
      row[j] = tauH * (q[k] * G[k]) / tau;
    }
  }
  return density;
}

std::vector<RankedSensitivity> densityReactions(const std::vector<RankedSensitivity>& ranked,
                                                int top) {
  // For 4 ranked reactions, a top of 3 gives 3 and a top of 10 gives 4. Without the sign test a
  // top of 0 would keep none instead of all.
  size_t n = top > 0 && static_cast<size_t>(top) < ranked.size() ? top : ranked.size();
  return std::vector<RankedSensitivity>(ranked.begin(), ranked.begin() + n);
}

std::string sensitivityDensityTable(const UserData* data, N_Vector u,
                                    const std::vector<RankedSensitivity>& reactions,
                                    const std::vector<double>& density) {
  const auto points = data->layout.points(static_cast<const double*>(N_VGetArrayPointer(u)));
  const double* grid = values(data->bvp.grid);
  std::vector<double> times, temperatures;
  // Starts at 1 to match density, whose row 0 belongs to point 1.
  for (int h = 1; h < data->layout.npts; h++) {
    times.push_back(grid[h] * points.tau(h));
    temperatures.push_back(points.T(h));
  }
  return densityTable(reactions, times, temperatures, density);
}

std::string densityTable(const std::vector<RankedSensitivity>& reactions,
                         const std::vector<double>& times, const std::vector<double>& temperatures,
                         const std::vector<double>& density) {
  std::string text = "#index\ttime(s)\tTemp(K)";
  for (const RankedSensitivity& r : reactions) {
    text += "\t" + std::to_string(r.reaction) + ": " + r.equation;
  }
  text += "\n";
  const int n = static_cast<int>(reactions.size());
  // density must hold times.size() * n values, and temperatures must be as long as times; neither
  // is checked here.
  const GridPoints<const double> rows(density.data(), n);
  // The longest piece, a ten-digit index with two tabs and two 24-character reals, needs 61 bytes
  // with its terminator.
  char field[64];
  for (size_t w = 0; w < times.size(); w++) {
    // Every digit: the columns add up to S_k as the program's terms do, and
    // the temperature resolves the first kelvin, where much of S_k accrues.
    snprintf(field, sizeof field, "%d\t%24.16e\t%24.16e", static_cast<int>(w + 1), times[w],
             temperatures[w]);
    text += field;
    for (int j = 0; j < n; j++) {
      snprintf(field, sizeof field, "\t%24.16e", rows.point(static_cast<int>(w))[j]);
      text += field;
    }
    text += "\n";
  }
  return text;
}

void reportSensitivityDensity(UserData* data, const PointChemistry& chem, N_Vector u,
                              const double* lambda) {
  reportSensitivityDensityFrom(
      data, [&](const std::vector<RankedSensitivity>& shown, const std::vector<int>& reactions) {
        // The captures by reference hold because the reporter runs this callback before it
        // returns.
        return sensitivityDensityTable(data, u, shown,
                                       sensitivityDensity(data, chem, u, lambda, reactions));
      });
}

void reportSensitivityDensityFrom(
    UserData* data, const std::function<std::string(const std::vector<RankedSensitivity>& shown,
                                                    const std::vector<int>& reactions)>& table) {
  Results& r = data->results;
  // Without a ranking there is nothing to choose from, so no file is staged.
  if (!r.ranked) {
    return;
  }
  std::vector<RankedSensitivity> shown = densityReactions(*r.ranked, data->options.densityTop);
  std::vector<int> reactions;
  for (const RankedSensitivity& s : shown) reactions.push_back(s.reaction);
  int err = stageOutput(data, sensitivityDensityName, table(shown, reactions));
  if (err != 0) {
    printDiagnostic("Error: writing 'sensitivityDensity.dat' failed: %s\n", strerror(err));
    data->gates.outputFailed = true;
  } else {
    r.reportsWritten.insert(sensitivityDensityName);
  }
}
