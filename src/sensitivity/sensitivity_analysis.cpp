#include "sensitivity_analysis.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include <sunlinsol/sunlinsol_band.h>
#include <sunmatrix/sunmatrix_band.h>

#include "bvp/residue_ks.h"
#include "run/check_flag.h"
#include "run/output_files.h"
#include "run/user_data.h"
#include "sensitivity/band_jacobian.h"
#include "sensitivity/ranked_report.h"
#include "sensitivity/sensitivity_reports.h"

namespace {

void releaseWork(SensitivityWork* w) {
  for (N_Vector* v : {&w->scale, &w->F0, &w->Ftemp, &w->utemp}) {
    destroyVector(v);
  }
  SUNLinSolFree(w->sensLS);
  SUNMatDestroy(w->sensJac);
}

// Reaction loop: one perturbed residual and one band solve per reaction.
void computeReactionSensitivities(UserData* data, N_Vector u, SensitivityWork* w,
                                  std::vector<double>& ignSens, std::vector<int>& rxnOrder) {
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

}  // namespace

void runSensitivityAnalysis(UserData* data, N_Vector u) {
  SensitivityWork w;
  buildBandJacobian(data, u, &w);
  std::vector<double> ignSens(data->nrxns, 0.0);
  std::vector<int> rxnOrder(data->nrxns, 0);
  if (w.sensJac && w.F0 && w.Ftemp && w.utemp && w.scale && w.sensLS) {
    computeReactionSensitivities(data, u, &w, ignSens, rxnOrder);
    if (data->sensSuccess) {
      writeIgnitionSensitivities(data, ignSens.data(), rxnOrder.data());
      reportRankedSensitivities(data, ignSens);
    }
  } else {
    fprintf(stderr, "Error: the sensitivity analysis could not allocate its work objects\n");
  }
  releaseWork(&w);
  closeOutputFile(data, &data->ignSensFile, "ignitionSensitivities.dat");
  closeOutputFile(data, &data->speciesSensFile, "speciesSensitivities.dat");
}
