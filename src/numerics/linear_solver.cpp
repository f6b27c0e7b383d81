/*
 * Makes a Jacobian matrix, dense or sparse with a rank-one term, and then the direct solver over
 * it; only the sparse branch uses nnz.
 */
#include "linear_solver.h"

#include <sunmatrix/sunmatrix_dense.h>

#include "numerics/dense_lu_solver.h"
#include "numerics/dense_matrix_ops.h"
#include "numerics/klu_rank_one_solver.h"
#include "numerics/sparse_rank_one_matrix.h"

LinearSystem createLinearSystem(LinearSolverKind kind, N_Vector y, long nnz, SUNContext sunctx) {
  LinearSystem s;
  const sunindextype n = N_VGetLength(y);
  if (kind == LinearSolverKind::dense) {
    s.J.reset(SUNDenseMatrix(n, n, sunctx));
    if (s.J) {
      useFastDenseOps(s.J.get());
      s.LS.reset(denseLuSolver(y, s.J.get(), sunctx));
    }
  } else {
    s.J.reset(sparseRankOneMatrix(n, nnz, sunctx));
    if (s.J) s.LS.reset(kluRankOneSolver(y, s.J.get(), sunctx));
  }
  // Without a solver the matrix is given up too, so testing LS alone tells whether the pair
  // exists.
  if (!s.LS) s.J.reset();
  return s;
}
