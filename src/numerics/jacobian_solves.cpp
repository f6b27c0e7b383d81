/*
 * Picks the solver by A's type alone, so S must be the one that factored A.
 */
#include "jacobian_solves.h"

#include "numerics/band_lu_solver.h"
#include "numerics/sparse_point_matrix.h"
#include "numerics/sparse_point_solver.h"

int jacobianSolveTransposed(SUNLinearSolver S, SUNMatrix A, double* x) {
  return isSparsePointMatrix(A) ? sparsePointSolveTransposed(S, A, x)
                                : lapackBandSolveTransposed(S, A, x);
}

// Whatever is not a sparse point matrix goes to the band solver, which tells dense point blocks
// apart itself.
int jacobianSolveBlock(SUNLinearSolver S, SUNMatrix A, double* B, int nrhs) {
  return isSparsePointMatrix(A) ? sparsePointSolveBlock(S, A, B, nrhs)
                                : lapackBandSolveBlock(S, A, B, nrhs);
}
