#include "transposed_solve.h"

#include <algorithm>
#include <cmath>

#include "bvp/residue_ks.h"
#include "core/check_flag.h"
#include "core/user_data.h"
#include "numerics/jacobian_solves.h"
#include "numerics/sparse_point_matrix.h"
#include "sensitivity/production_weights.h"

const double* sensitivitiesByAdjoint(UserData* data, N_Vector u, SensitivityWork* w,
                                     PointChemistry* chem, double* S) {
  const Layout& L = data->layout;
  int flag = evaluatePointChemistry(data, u, chem);
  check_flag(&flag, "residueKS", 1);
  if (flag != 0) return nullptr;
  // lambda: J^T lambda = e_tau, the tau entry of point 0.
  double* lambda = values(w->Ftemp);
  std::fill(lambda, lambda + L.NEQ, 0.0);
  L.points(lambda).tau(0) = 1.0;
  flag = -std::abs(jacobianSolveTransposed(w->sensLS.get(), w->sensJac.get(), lambda));
  const bool solved = check_flag(&flag, "SUNLinSolSolve", 1) == 0;
  // Large mechanisms (sparse blocks) through the weights, at a fraction of
  // the cost; the small ones as before, to the last bit.
  (isSparsePointMatrix(w->sensJac.get()) ? adjointSensitivitiesByWeights : adjointSensitivities)(
      data, *chem, u, lambda, S);
  return solved ? lambda : nullptr;
}
