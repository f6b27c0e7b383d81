#include "sensitivity_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "core/check_flag.h"
#include "core/console.h"
#include "core/diagnostics.h"
#include "core/memory_need.h"
#include "core/output_files.h"
#include "core/user_data.h"
#include "bvp/jacobian_blocks.h"
#include "numerics/jacobian_solves.h"
#include "sensitivity/grid_error_estimate.h"
#include "sensitivity/ranked_report.h"
#include "sensitivity/rate_sensitivities.h"
#include "sensitivity/sensitivity_density.h"
#include "sensitivity/sensitivity_reports.h"
#include "sensitivity/species_report_size.h"
#include "sensitivity/thermo_sensitivities.h"
#include "sensitivity/transposed_solve.h"
#include "core/output_names.h"

bool reportReaction(UserData* data, int k, double Sk, N_Vector u, N_Vector x,
                    std::vector<double>& ignSens, std::vector<int>& rxnOrder) {
  data->scratch.rxnIndex = k;
  ignSens[k] = Sk;
  if (std::isnan(Sk)) {
    printResult("\nNaN! Quitting Program! Try different tolerances!\n");
    data->gates.sensSuccess = false;
    return false;
  }
  data->gates.sensSuccess = true;
  printOut("Reaction %5d: %15.6e\n", k, Sk);
  if (data->options.writeSpeciesSensitivities && x != nullptr) {
    writeSpeciesSensitivityBlock(data, k, u, x);
  }
  rxnOrder[k] = k;
  return true;
}

namespace {

// Right-hand sides solved together with -S: the factor is read once per
// block, and the block stays small beside the factor itself.
constexpr int speciesBlockSize = 32;

// Every S_k from one transposed solve; with -S the responses x_k in blocks.
void computeReactionSensitivitiesByAdjoint(UserData* data, N_Vector u, SensitivityWork* w,
                                           std::vector<double>& ignSens, std::vector<int>& rxnOrder,
                                           SensitivityAdjoint* adjoint) {
  const Layout& L = data->layout;
  printOut("\nRunning Sensitivity Analysis...\n");
  data->scratch.sensitivityMode = true;
  const int nrxns = data->layout.nrxns;
  if (nrxns == 0) {
    return;
  }
  std::vector<double> S(nrxns, std::numeric_limits<double>::quiet_NaN());
  PointChemistry& chem = adjoint->chem;
  adjoint->lambda = sensitivitiesByAdjoint(data, u, w, &chem, S.data());

  if (!data->options.writeSpeciesSensitivities) {
    for (int k = 0; k < nrxns; k++) {
      if (!reportReaction(data, k, S[k], u, nullptr, ignSens, rxnOrder)) return;
    }
    return;
  }
  // The reactions whose responses the report holds, solved in blocks; the
  // others reported, in order, without one.
  const std::vector<int> blocks = speciesReportReactions(data, S);
  const int selected = static_cast<int>(blocks.size());
  const int nb = std::max(1, std::min(speciesBlockSize, selected));
  // The right-hand sides side by side, one solution vector's length each.
  std::vector<double> block(selected > 0 ? static_cast<size_t>(L.NEQ) * nb : 0);
  const GridPoints<double> columns(block.data(), L.NEQ);
  Vector x(N_VMake_Serial(L.NEQ, block.data(), data->sunctx.get()));
  int next = 0;  // the next reaction to report
  for (int b0 = 0; b0 < selected; b0 += nb) {
    const int n = std::min(nb, selected - b0);
    for (int i = 0; i < n; i++) {
      reactionRightHandSide(data, chem, u, blocks[b0 + i], columns.point(i));
    }
    int flag = -std::abs(jacobianSolveBlock(w->sensLS.get(), w->sensJac.get(), block.data(), n));
    check_flag(&flag, "SUNLinSolSolve", 1);
    for (int i = 0; i < n; i++) {
      const int k = blocks[b0 + i];
      for (; next < k; next++) {
        if (!reportReaction(data, next, S[next], u, nullptr, ignSens, rxnOrder)) return;
      }
      N_VSetArrayPointer_Serial(columns.point(i), x.get());
      if (!reportReaction(data, k, S[k], u, x.get(), ignSens, rxnOrder)) return;
      next = k + 1;
    }
  }
  for (; next < nrxns; next++) {
    if (!reportReaction(data, next, S[next], u, nullptr, ignSens, rxnOrder)) return;
  }
}

}  // namespace

namespace {

// The phase's large needs: the Jacobian's point blocks (bvp/jacobian_blocks.h),
// the four work vectors and the Jacobian's two copies, the chemistry of every
// point (with --thermo twice), with -S the block of responses, the density
// report's rows.
double sensitivityPhaseBytes(UserData* data) {
  const Layout& L = data->layout;
  const Options& o = data->options;
  const double n = L.NEQ, points = L.npts, d = sizeof(double);
  const int shown = o.densityTop > 0 ? std::min(o.densityTop, L.nrxns) : L.nrxns;
  const double perPoint = 3.0 + L.nsp + L.nrxns * (o.thermoSensitivities ? 2.0 : 1.0);
  double bytes = jacobianBlocksBytes(data, L.npts, BlockUse::sensitivities) + 6 * d * n +
                 d * points * (perPoint + shown);
  if (o.writeSpeciesSensitivities) {
    bytes += d * n * std::min(speciesBlockSize, L.nrxns);
  }
  return bytes;
}

// The phase within the memory it was found to fit in (`bytes`).
void computePhase(UserData* data, N_Vector u, SensitivityBuilder build, SensitivityLoop loop,
                  double bytes) {
  SensitivityWork w;
  build(data, u, &w);
  std::vector<double> ignSens(data->layout.nrxns, 0.0);
  std::vector<int> rxnOrder(data->layout.nrxns, 0);
  if (w.complete()) {
    SensitivityAdjoint adjoint;
    loop(data, u, &w, ignSens, rxnOrder, &adjoint);
    if (data->gates.sensSuccess) {
      writeIgnitionSensitivities(data, ignSens.data(), rxnOrder.data());
      reportRankedSensitivities(data, ignSens);
      // Both reuse lambda; a method without one has none.
      if (adjoint.lambda) {
        reportSensitivityDensity(data, adjoint.chem, u, adjoint.lambda);
        if (data->options.thermoSensitivities) {
          reportThermoSensitivities(data, adjoint.chem, u, adjoint.lambda);
        }
      }
    }
  } else {
    reportMemoryShortfall(data, "sensitivity phase's work objects", bytes);
  }
}

}  // namespace

void runSensitivityPhase(UserData* data, N_Vector u, SensitivityBuilder build,
                         SensitivityLoop loop) {
  const double bytes = sensitivityPhaseBytes(data);
  if (memoryFits(data, "sensitivity phase", bytes)) {
    computePhase(data, u, build, loop, bytes);
  } else {
    printResult(
        "Not enough memory for the sensitivity phase: skipping the "
        "sensitivities\n");
  }
  closeOutputFile(data, &data->outputs.ignSensFile, ignitionSensitivitiesName);
  closeOutputFile(data, &data->outputs.speciesSensFile, speciesSensitivitiesName);
}

void runSensitivityAnalysis(UserData* data, N_Vector u) {
  // Before the phase, so that the two solves' work objects never coexist.
  if (data->options.errorEstimate) {
    if (const char* why = estimateGridErrors(data, u)) {
      printDiagnostic("Note: no error estimate of the S_k: %s\n", why);
    }
  }
  computeBoundaryValueSensitivities(data, u);
}

void computeBoundaryValueSensitivities(UserData* data, N_Vector u) {
  runSensitivityPhase(data, u, buildFactoredBandJacobian, computeReactionSensitivitiesByAdjoint);
}
