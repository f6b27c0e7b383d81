#include "band_jacobian.h"

#include <algorithm>

#include <sundials/sundials_math.h>
#include <sunlinsol/sunlinsol_band.h>
#include <sunmatrix/sunmatrix_band.h>

#include "bvp/residue_jacobian.h"
#include "bvp/residue_ks.h"
#include "numerics/band_lu_solver.h"
#include "core/check_flag.h"
#include "core/user_data.h"

namespace {

double increment(double sqrtEps, double uj, double scalej) {
  double floor = 1.0 / SUNRabs(scalej);
  return sqrtEps * (SUNRabs(uj) > floor ? SUNRabs(uj) : floor);
}

}  // namespace

void fillBandJacobian(UserData* data, N_Vector u, SensitivityWork* w) {
  const sunindextype N = SUNBandMatrix_Columns(w->sensJac);
  const sunindextype mu = SUNBandMatrix_UpperBandwidth(w->sensJac);
  const sunindextype ml = SUNBandMatrix_LowerBandwidth(w->sensJac);
  const double* f0 = N_VGetArrayPointer(w->F0);
  const double* ftemp = N_VGetArrayPointer(w->Ftemp);
  const double* uv = N_VGetArrayPointer(u);
  const double* sc = N_VGetArrayPointer(w->scale);
  double* ut = N_VGetArrayPointer(w->utemp);
  N_VScale(1.0, u, w->utemp);

  const sunindextype width = mu + ml + 1;
  const sunindextype ngroups = std::min(width, N);
  for (sunindextype g = 0; g < ngroups; g++) {
    for (sunindextype j = g; j < N; j += width) {
      ut[j] += increment(data->sqrtEps, uv[j], sc[j]);
    }
    if (residueKS(w->utemp, w->Ftemp, data) != 0) {
      return;
    }
    for (sunindextype j = g; j < N; j += width) {
      ut[j] = uv[j];
      double* col = SUNBandMatrix_Column(w->sensJac, j);
      double r = 1.0 / increment(data->sqrtEps, uv[j], sc[j]);
      sunindextype iEnd = std::min(N - 1, j + ml);
      for (sunindextype i = std::max<sunindextype>(0, j - mu); i <= iEnd; i++) {
        SM_COLUMN_ELEMENT_B(col, i, j) = (ftemp[i] - f0[i]) * r;
      }
    }
  }
}

namespace {

// The objects of the phase, in their order, and F0; false when one is missing.
bool createWork(UserData* data, N_Vector u, SensitivityWork* w) {
  const int band = sensitivityHalfBandwidth(data);
  // A missing object is reported by the phase, once.
  w->sensJac = SUNBandMatrixStorage(data->NEQ, band, band, 2 * band, data->sunctx);
  w->F0 = N_VNew_Serial(data->NEQ, data->sunctx);
  w->Ftemp = N_VNew_Serial(data->NEQ, data->sunctx);
  w->utemp = N_VNew_Serial(data->NEQ, data->sunctx);
  w->scale = N_VNew_Serial(data->NEQ, data->sunctx);
  if (!w->sensJac || !w->F0 || !w->Ftemp || !w->utemp || !w->scale) {
    return false;
  }
  N_VConst_Serial(1.0, w->scale);

  int flag = residueKS(u, w->F0, data);
  check_flag(&flag, "residueKS", 1);
  return true;
}

void factor(SensitivityWork* w) {
  int flag = SUNLinSolInitialize(w->sensLS);
  check_flag(&flag, "SUNLinSolInitialize", 1);
  flag = SUNLinSolSetup(w->sensLS, w->sensJac);
  check_flag(&flag, "SUNLinSolSetup", 1);
}

}  // namespace

void buildBandJacobian(UserData* data, N_Vector u, SensitivityWork* w) {
  if (!createWork(data, u, w)) {
    return;
  }
  fillBandJacobian(data, u, w);
  w->sensLS = SUNLinSol_Band(w->F0, w->sensJac, data->sunctx);
  if (w->sensLS) {
    factor(w);
  }
}

void buildFactoredBandJacobian(UserData* data, N_Vector u, SensitivityWork* w) {
  if (!createWork(data, u, w)) {
    return;
  }
  fillBandJacobianByColumns(data, u, w->F0, w->scale, w->sensJac);
  w->sensLS = lapackBandSolver(w->F0, w->sensJac, data->sunctx);
  if (w->sensLS) {
    factor(w);
  }
}
