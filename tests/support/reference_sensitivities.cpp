/*
 * Computes sensitivities the direct way, as a reference for tests: a band Jacobian by finite
 * differences, one linear solve per reaction, and equilibrium temperatures with shifted
 * enthalpies. runSensitivityAnalysisPerReaction hands runSensitivityPhase two steps, one that
 * builds and factors the Jacobian and one that loops over the reactions. Both work in the vectors
 * of SensitivityWork, where F0 is the unperturbed residual and Ftemp and utemp are overwritten
 * again and again.
 */
#include "reference_sensitivities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sunlinsol/sunlinsol_band.h>
#include <sunmatrix/sunmatrix_band.h>

#include "bvp/residue_ks.h"
#include "core/check_flag.h"
#include "core/user_data.h"
#include "numerics/difference_increment.h"
#include "sensitivity/sensitivity_analysis.h"
#include "sensitivity/thermo_sensitivities.h"

namespace {

// Whether species i can be present at equilibrium: in the initial mixture,
// or made only of elements the mixture has.
bool canForm(const UserData* data, int i) {
  const IdealGasMix* gas = data->gas.get();
  const double* Y0 = values(data->initial.Y0);
  if (Y0[i] > 0.0) return true;
  for (size_t m = 0; m < gas->nElements(); m++) {
    if (gas->nAtoms(i, m) == 0.0) continue;
    double moles = 0.0;
    for (int k = 0; k < data->layout.nsp; k++) {
      // Y/W is moles per unit mass, so the sum is the amount of element m in the mixture. A
      // mixture of H2, O2 and N2 has no carbon, which rules out CO2.
      moles += gas->nAtoms(k, m) * Y0[k] / gas->molecularWeight(k);
    }
    if (!(moles > 0.0)) return false;
  }
  return true;
}

// One perturbed residual and one band solve per reaction.
void computeReactionSensitivities(UserData* data, N_Vector u, SensitivityWork* w,
                                  std::vector<double>& ignSens, std::vector<int>& rxnOrder,
                                  SensitivityAdjoint*) {
  printf("\nRunning Sensitivity Analysis...\n");
  data->scratch.sensitivityMode = true;
  // Differentiating F(u, m) = 0 gives J du/dm = -dF/dm. The factor supplies the minus sign and
  // divides the residual difference by the step sqrtEps.
  const double c = -(1.0 / sqrtEps);
  N_Vector Ftemp = w->Ftemp.get(), utemp = w->utemp.get();
  for (int k = 0; k < data->layout.nrxns; k++) {
    int flag = perturbedResidueKS(data, k, u, Ftemp);
    check_flag(&flag, "residueKS", 1);
    N_VLinearSum(1.0, Ftemp, -1.0, w->F0.get(), utemp);
    N_VScale(c, utemp, Ftemp);
    // The matrix already holds its band factors, so this is back substitution only. utemp, which
    // held the difference, now receives du/dm.
    flag = SUNLinSolSolve_Band(w->sensLS.get(), w->sensJac.get(), utemp, Ftemp, 0.0);
    check_flag(&flag, "SUNLinSolSolve", 1);
    const int tau = data->layout.tauIndex;
    // Dividing dtau/dm by tau gives d ln tau / d ln m, as the unperturbed multiplier is 1.
    double Sk = NV_Ith_S(utemp, tau) / NV_Ith_S(u, tau);
    if (!reportReaction(data, k, Sk, u, utemp, ignSens, rxnOrder)) return;
  }
}

}  // namespace

void fillBandJacobian(UserData* data, N_Vector u, SensitivityWork* w) {
  SUNMatrix J = w->sensJac.get();
  const sunindextype N = SUNBandMatrix_Columns(J);
  const sunindextype mu = SUNBandMatrix_UpperBandwidth(J);
  const sunindextype ml = SUNBandMatrix_LowerBandwidth(J);
  const double* f0 = values(w->F0);
  const double* ftemp = values(w->Ftemp);
  const double* uv = N_VGetArrayPointer(u);
  const double* sc = values(w->scale);
  double* ut = values(w->utemp);
  N_VScale(1.0, u, w->utemp.get());

  // Columns this far apart share no row, so one residual serves them all. With mu = ml = 2 the
  // width is 5: column 0 reaches rows 0 to 2 and column 5 rows 3 to 7. The whole Jacobian thus
  // takes at most mu + ml + 1 residuals, whatever N is.
  const sunindextype width = mu + ml + 1;
  const sunindextype ngroups = std::min(width, N);
  for (sunindextype g = 0; g < ngroups; g++) {
    for (sunindextype j = g; j < N; j += width) {
      ut[j] += differenceIncrement(uv[j], sc[j]);
    }
    if (residueKS(w->utemp.get(), w->Ftemp.get(), data) != 0) {
      return;
    }
    for (sunindextype j = g; j < N; j += width) {
      // Restored before the next group, whose residual must see only its own columns moved.
      ut[j] = uv[j];
      double* col = SUNBandMatrix_Column(J, j);
      // Recomputed from the unchanged uv, so it matches the increment added above.
      double r = 1.0 / differenceIncrement(uv[j], sc[j]);
      sunindextype iEnd = std::min(N - 1, j + ml);
      // Rows are clipped at both ends of the matrix; column 0 starts at row 0, not at -mu.
      for (sunindextype i = std::max<sunindextype>(0, j - mu); i <= iEnd; i++) {
        SM_COLUMN_ELEMENT_B(col, i, j) = (ftemp[i] - f0[i]) * r;
      }
    }
  }
}

void buildBandJacobian(UserData* data, N_Vector u, SensitivityWork* w) {
  if (!createSensitivityWork(data, u, w, JacobianStorage::band)) {
    return;
  }
  fillBandJacobian(data, u, w);
  // F0 serves as a template vector here. The solver is made after the matrix is filled, and the
  // factoring then overwrites the entries with their factors.
  w->sensLS.reset(SUNLinSol_Band(w->F0.get(), w->sensJac.get(), data->sunctx.get()));
  if (w->sensLS) {
    factorSensitivityWork(w);
  }
}

void runSensitivityAnalysisPerReaction(UserData* data, N_Vector u) {
  runSensitivityPhase(data, u, buildBandJacobian, computeReactionSensitivities);
}

std::vector<double> equilibriumTemperatureDifferences(UserData* data) {
  std::vector<double> dTeq(data->layout.nsp, 0.0);
  for (int i = 0; i < data->layout.nsp; i++) {
    // A species that cannot form keeps a difference of 0 and costs no equilibrium calculation.
    if (!canForm(data, i)) continue;
    double T[2];
    for (int side = 0; side < 2; side++) {
      auto original =
          data->gas->shiftEnthalpyOfFormation(i, side == 0 ? equilibriumShift : -equilibriumShift);
      try {
        T[side] = equilibriumTemperature(data);
      } catch (...) {
        // The gas belongs to data and outlives this call, so the species is put back before the
        // exception goes on.
        data->gas->restoreSpecies(i, original);
        throw;
      }
      // Restored between the sides too, so that both shifts start from the original enthalpy and
      // do not add up.
      data->gas->restoreSpecies(i, original);
    }
    // Central difference: 2500.3 K and 2499.7 K give 0.6 K over twice the shift.
    dTeq[i] = (T[0] - T[1]) / (2 * equilibriumShift);
  }
  return dTeq;
}
