/*
 * Prepares what the S_k solves need at a solution u: work vectors, F(u), and a factored Jacobian
 * of the boundary value residual. buildFactoredBandJacobian chooses sparse or dense point blocks,
 * has createSensitivityWork allocate them, fills the matrix, then makes and factors the solver.
 * When a part cannot be made, its handle in the work record stays null and complete() is false.
 */
#include "band_jacobian.h"

#include <cmath>

#include <sunmatrix/sunmatrix_band.h>

#include "bvp/jacobian_blocks.h"
#include "bvp/residue_jacobian.h"
#include "bvp/residue_ks.h"
#include "bvp/sparse_residue_jacobian.h"
#include "core/check_flag.h"
#include "core/user_data.h"
#include "numerics/band_lu_solver.h"
#include "numerics/point_matrix.h"
#include "numerics/sparse_point_matrix.h"
#include "numerics/sparse_point_solver.h"

bool createSensitivityWork(UserData* data, N_Vector u, SensitivityWork* w,
                           JacobianStorage storage) {
  const int band = sensitivityHalfBandwidth(data);
  const int NEQ = data->layout.NEQ;
  SUNContext ctx = data->sunctx.get();
  const Layout& L = data->layout;
  // A missing object is reported by the phase, once.
  switch (storage) {
    case JacobianStorage::points: w->sensJac.reset(pointMatrix(L.npts, L.pointSize(), ctx)); break;
    case JacobianStorage::band:
      // The last width is the stored upper bandwidth: row pivoting widens the upper factor to the
      // sum of both half-bandwidths, so a band of 5 needs room for 10.
      w->sensJac.reset(SUNBandMatrixStorage(NEQ, band, band, 2 * band, ctx));
      break;
    case JacobianStorage::sparsePoints:
      // The exact pattern fixes where entries can stand, so the record must already hold it.
      w->sensJac.reset(sparsePointMatrix(L.npts, L.pointSize(), data->blockPatterns.exact.start,
                                         data->blockPatterns.exact.rows, ctx));
      break;
  }
  w->F0 = newVector(NEQ, ctx);
  w->Ftemp = newVector(NEQ, ctx);
  w->utemp = newVector(NEQ, ctx);
  w->scale = newVector(NEQ, ctx);
  // sensLS is not tested here: callers create it afterwards, from F0 and sensJac.
  if (!w->sensJac || !w->F0 || !w->Ftemp || !w->utemp || !w->scale) {
    return false;
  }
  N_VConst_Serial(1.0, w->scale.get());

  int flag = residueKS(u, w->F0.get(), data);
  check_flag(&flag, "residueKS", 1);
  return true;
}

// Must follow each new fill of sensJac, since the factors belong to the values the matrix held at
// setup.
void factorSensitivityWork(SensitivityWork* w) {
  int flag = SUNLinSolInitialize(w->sensLS.get());
  check_flag(&flag, "SUNLinSolInitialize", 1);
  flag = SUNLinSolSetup(w->sensLS.get(), w->sensJac.get());
  check_flag(&flag, "SUNLinSolSetup", 1);
}

void buildFactoredBandJacobian(UserData* data, N_Vector u, SensitivityWork* w) {
  const bool sparse = sparseBlocks(data);
  if (!createSensitivityWork(data, u, w,
                             sparse ? JacobianStorage::sparsePoints : JacobianStorage::points)) {
    return;
  }
  if (sparse) {
    // A fill that failed (and said why) leaves no number to solve with: as
    // with the dense blocks' NaN, every S_k is NaN, and the phase says so.
    if (fillSparseResidueJacobian(data, u, w->sensJac.get(), BlockDifferences::central) != 0) {
      sparsePointBlocks(w->sensJac.get()).values[0] = std::nan("");
    }
    w->sensLS.reset(sparsePointSolver(w->F0.get(), w->sensJac.get(), data->sunctx.get()));
  } else {
    fillBandJacobianByColumns(data, u, w->F0.get(), w->scale.get(), w->sensJac.get());
    w->sensLS.reset(lapackBandSolver(w->F0.get(), w->sensJac.get(), data->sunctx.get()));
  }
  if (w->sensLS) {
    factorSensitivityWork(w);
  }
}
