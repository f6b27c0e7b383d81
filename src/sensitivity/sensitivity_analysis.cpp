#include "sensitivity_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include <sunlinsol/sunlinsol_band.h>
#include <sunmatrix/sunmatrix_band.h>

#include "bvp/residue_ks.h"
#include "core/check_flag.h"
#include "core/memory_need.h"
#include "core/output_files.h"
#include "core/user_data.h"
#include "numerics/band_lu_solver.h"
#include "sensitivity/band_jacobian.h"
#include "sensitivity/ranked_report.h"
#include "sensitivity/rate_sensitivities.h"
#include "sensitivity/sensitivity_density.h"
#include "sensitivity/sensitivity_reports.h"
#include "sensitivity/thermo_sensitivities.h"

namespace {

// What the adjoint method leaves for the reports that reuse it: the chemistry
// of every point and lambda (null when the transposed solve did not succeed).
struct Adjoint {
  PointChemistry chem;
  const double* lambda = nullptr;
};

void releaseWork(SensitivityWork* w) {
  for (N_Vector* v : {&w->scale, &w->F0, &w->Ftemp, &w->utemp}) {
    destroyVector(v);
  }
  SUNLinSolFree(w->sensLS);
  SUNMatDestroy(w->sensJac);
}

// The straightforward reaction loop: one perturbed residual and one band
// solve per reaction.
void computeReactionSensitivities(UserData* data, N_Vector u, SensitivityWork* w,
                                  std::vector<double>& ignSens, std::vector<int>& rxnOrder,
                                  Adjoint*) {
  printf("\nRunning Sensitivity Analysis...\n");
  data->sensitivityMode = true;
  const double c = -(1.0 / data->sqrtEps);
  for (int k = 0; k < data->nrxns; k++) {
    int flag = perturbedResidueKS(data, k, u, w->Ftemp);
    check_flag(&flag, "residueKS", 1);
    N_VLinearSum(1.0, w->Ftemp, -1.0, w->F0, w->utemp);
    N_VScale(c, w->utemp, w->Ftemp);
    flag = SUNLinSolSolve_Band(w->sensLS, w->sensJac, w->utemp, w->Ftemp, 0.0);
    check_flag(&flag, "SUNLinSolSolve", 1);

    double Sk = NV_Ith_S(w->utemp, data->tauIndex) / NV_Ith_S(u, data->tauIndex);
    ignSens[k] = Sk;
    if (std::isnan(Sk)) {
      printf("\nNaN! Quitting Program! Try different tolerances!\n");
      data->sensSuccess = false;
      return;
    }
    data->sensSuccess = true;
    printf("Reaction %5d: %15.6e\n", k, Sk);
    if (data->writeSpeciesSensitivities) {
      writeSpeciesSensitivityBlock(data, k, u, w->utemp);
    }
    rxnOrder[k] = k;
  }
}

// Reaction k's result: its line, and with -S its species block from x.
// Returns false on a NaN, which ends the phase.
bool reportReaction(UserData* data, int k, double Sk, N_Vector u, N_Vector x,
                    std::vector<double>& ignSens, std::vector<int>& rxnOrder) {
  data->rxnIndex = k;
  ignSens[k] = Sk;
  if (std::isnan(Sk)) {
    printf("\nNaN! Quitting Program! Try different tolerances!\n");
    data->sensSuccess = false;
    return false;
  }
  data->sensSuccess = true;
  printf("Reaction %5d: %15.6e\n", k, Sk);
  if (data->writeSpeciesSensitivities) {
    writeSpeciesSensitivityBlock(data, k, u, x);
  }
  rxnOrder[k] = k;
  return true;
}

// Right-hand sides solved together with -S: the factor is read once per
// block, and the block stays small beside the factor itself.
constexpr int speciesBlockSize = 32;

// Every S_k from one transposed solve; with -S the responses x_k in blocks.
void computeReactionSensitivitiesByAdjoint(UserData* data, N_Vector u, SensitivityWork* w,
                                           std::vector<double>& ignSens, std::vector<int>& rxnOrder,
                                           Adjoint* adjoint) {
  printf("\nRunning Sensitivity Analysis...\n");
  data->sensitivityMode = true;
  const int nrxns = data->nrxns;
  if (nrxns == 0) {
    return;
  }
  std::vector<double> S(nrxns, std::numeric_limits<double>::quiet_NaN());
  PointChemistry& chem = adjoint->chem;
  int flag = evaluatePointChemistry(data, u, &chem);
  check_flag(&flag, "residueKS", 1);
  if (flag == 0) {
    // lambda: J^T lambda = e_tau, the tau entry of point 0.
    double* lambda = N_VGetArrayPointer(w->Ftemp);
    std::fill(lambda, lambda + data->NEQ, 0.0);
    lambda[data->tauIndex] = 1.0;
    flag = -std::abs(lapackBandSolveTransposed(w->sensLS, w->sensJac, lambda));
    if (check_flag(&flag, "SUNLinSolSolve", 1) == 0) adjoint->lambda = lambda;
    adjointSensitivities(data, chem, u, lambda, S.data());
  }

  if (!data->writeSpeciesSensitivities) {
    for (int k = 0; k < nrxns; k++) {
      if (!reportReaction(data, k, S[k], u, nullptr, ignSens, rxnOrder)) return;
    }
    return;
  }
  const int nb = std::min(speciesBlockSize, nrxns);
  std::vector<double> block(static_cast<size_t>(data->NEQ) * nb);
  N_Vector x = N_VMake_Serial(data->NEQ, block.data(), data->sunctx);
  for (int k0 = 0; k0 < nrxns; k0 += nb) {
    const int n = std::min(nb, nrxns - k0);
    for (int i = 0; i < n; i++) {
      reactionRightHandSide(data, chem, u, k0 + i, block.data() + static_cast<long>(i) * data->NEQ);
    }
    flag = -std::abs(lapackBandSolveBlock(w->sensLS, w->sensJac, block.data(), n));
    check_flag(&flag, "SUNLinSolSolve", 1);
    for (int i = 0; i < n; i++) {
      N_VSetArrayPointer_Serial(block.data() + static_cast<long>(i) * data->NEQ, x);
      if (!reportReaction(data, k0 + i, S[k0 + i], u, x, ignSens, rxnOrder)) {
        N_VDestroy_Serial(x);
        return;
      }
    }
  }
  N_VDestroy_Serial(x);
}

using Builder = void (*)(UserData*, N_Vector, SensitivityWork*);
using Loop = void (*)(UserData*, N_Vector, SensitivityWork*, std::vector<double>&,
                      std::vector<int>&, Adjoint*);

// The phase's large needs: the factored band matrix, the four work vectors
// and the Jacobian's two copies, the chemistry of every point (with --thermo
// twice), with -S the block of responses, the density report's rows.
double sensitivityPhaseBytes(const UserData* data) {
  const double n = data->NEQ, points = data->npts, d = sizeof(double);
  const int shown = data->densityTop > 0 ? std::min(data->densityTop, data->nrxns) : data->nrxns;
  const double perPoint = 3.0 + data->nsp + data->nrxns * (data->thermoSensitivities ? 2.0 : 1.0);
  double bytes = bandSolverBytes(data->NEQ, sensitivityHalfBandwidth(data)) + 6 * d * n +
                 d * points * (perPoint + shown);
  if (data->writeSpeciesSensitivities) {
    bytes += d * n * std::min(speciesBlockSize, data->nrxns);
  }
  return bytes;
}

// The phase within the memory it was found to fit in (`bytes`).
void computePhase(UserData* data, N_Vector u, Builder build, Loop loop, double bytes) {
  SensitivityWork w;
  build(data, u, &w);
  std::vector<double> ignSens(data->nrxns, 0.0);
  std::vector<int> rxnOrder(data->nrxns, 0);
  if (w.sensJac && w.F0 && w.Ftemp && w.utemp && w.scale && w.sensLS) {
    Adjoint adjoint;
    loop(data, u, &w, ignSens, rxnOrder, &adjoint);
    if (data->sensSuccess) {
      writeIgnitionSensitivities(data, ignSens.data(), rxnOrder.data());
      reportRankedSensitivities(data, ignSens);
      // Both reuse lambda; the per-reaction method has none.
      if (adjoint.lambda) {
        reportSensitivityDensity(data, adjoint.chem, u, adjoint.lambda);
        if (data->thermoSensitivities) {
          reportThermoSensitivities(data, adjoint.chem, u, adjoint.lambda);
        }
      }
    }
  } else {
    reportMemoryShortfall(data, "sensitivity phase's work objects", bytes);
  }
  releaseWork(&w);
}

void runPhase(UserData* data, N_Vector u, Builder build, Loop loop) {
  const double bytes = sensitivityPhaseBytes(data);
  if (memoryFits(data, "sensitivity phase", bytes)) {
    computePhase(data, u, build, loop, bytes);
  } else {
    printf("Not enough memory for the sensitivity phase: skipping the sensitivities\n");
  }
  closeOutputFile(data, &data->ignSensFile, "ignitionSensitivities.dat");
  closeOutputFile(data, &data->speciesSensFile, "speciesSensitivities.dat");
}

}  // namespace

void runSensitivityAnalysis(UserData* data, N_Vector u) {
  runPhase(data, u, buildFactoredBandJacobian, computeReactionSensitivitiesByAdjoint);
}

void runSensitivityAnalysisPerReaction(UserData* data, N_Vector u) {
  runPhase(data, u, buildBandJacobian, computeReactionSensitivities);
}
