#include "sensitivity_density.h"

#include <cstdio>
#include <cstring>

#include "core/output_commit.h"
#include "core/user_data.h"
#include "sensitivity/production_weights.h"

std::vector<double> sensitivityDensity(const UserData* data, const PointChemistry& chem, N_Vector u,
                                       const double* lambda, const std::vector<int>& reactions) {
  const int s = data->nvar + 1;
  const size_t n = reactions.size();
  const double* uv = N_VGetArrayPointer(u);
  const double tau = uv[data->tauIndex];
  std::vector<double> density(static_cast<size_t>(data->npts > 1 ? data->npts - 1 : 0) * n);
  std::vector<double> g(data->nsp), G(data->nrxns);
  for (int h = 1; h < data->npts; h++) {
    productionWeights(data, chem, h, lambda, g.data());
    reactionWeights(chem, g.data(), G.data());
    const double tauH = uv[static_cast<long>(h) * s + data->tauIndex];
    const double* q = chem.q.data() + static_cast<long>(h) * data->nrxns;
    double* row = density.data() + (h - 1) * n;
    for (size_t j = 0; j < n; j++) {
      const int k = reactions[j];
      row[j] = tauH * (q[k] * G[k]) / tau;
    }
  }
  return density;
}

std::vector<RankedSensitivity> densityReactions(const std::vector<RankedSensitivity>& ranked,
                                                int top) {
  size_t n = top > 0 && static_cast<size_t>(top) < ranked.size() ? top : ranked.size();
  return std::vector<RankedSensitivity>(ranked.begin(), ranked.begin() + n);
}

std::string sensitivityDensityTable(const UserData* data, N_Vector u,
                                    const std::vector<RankedSensitivity>& reactions,
                                    const std::vector<double>& density) {
  const int s = data->nvar + 1;
  const double* uv = N_VGetArrayPointer(u);
  const double* grid = N_VGetArrayPointer(data->grid);
  std::vector<double> times, temperatures;
  for (int h = 1; h < data->npts; h++) {
    const double* point = uv + static_cast<long>(h) * s;
    times.push_back(grid[h] * point[data->tauIndex]);
    temperatures.push_back(point[data->Tindex]);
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
  const size_t n = reactions.size();
  char field[64];
  for (size_t w = 0; w < times.size(); w++) {
    // Every digit: the columns add up to S_k as the program's terms do, and
    // the temperature resolves the first kelvin, where much of S_k accrues.
    snprintf(field, sizeof field, "%d\t%24.16e\t%24.16e", static_cast<int>(w + 1), times[w],
             temperatures[w]);
    text += field;
    for (size_t j = 0; j < n; j++) {
      snprintf(field, sizeof field, "\t%24.16e", density[w * n + j]);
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
        return sensitivityDensityTable(data, u, shown,
                                       sensitivityDensity(data, chem, u, lambda, reactions));
      });
}

void reportSensitivityDensityFrom(
    UserData* data, const std::function<std::string(const std::vector<RankedSensitivity>& shown,
                                                    const std::vector<int>& reactions)>& table) {
  RunResults& r = data->results;
  if (!r.ranked) {
    return;
  }
  std::vector<RankedSensitivity> shown = densityReactions(*r.ranked, data->densityTop);
  std::vector<int> reactions;
  for (const RankedSensitivity& s : shown) reactions.push_back(s.reaction);
  int err = stageOutput(data, "sensitivityDensity.dat", table(shown, reactions));
  if (err != 0) {
    fflush(stdout);
    fprintf(stderr, "Error: writing 'sensitivityDensity.dat' failed: %s\n", strerror(err));
    data->outputFailed = true;
  } else {
    r.reportsWritten.insert("sensitivityDensity.dat");
  }
}
