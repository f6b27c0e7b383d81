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
    s.J = SUNDenseMatrix(n, n, sunctx);
    useFastDenseOps(s.J);
    s.LS = s.J != nullptr ? denseLuSolver(y, s.J, sunctx) : nullptr;
  } else {
    s.J = sparseRankOneMatrix(n, nnz, sunctx);
    s.LS = s.J != nullptr ? kluRankOneSolver(y, s.J, sunctx) : nullptr;
  }
  if (s.LS == nullptr) destroyLinearSystem(&s);
  return s;
}

void destroyLinearSystem(LinearSystem* s) {
  SUNLinSolFree(s->LS);
  SUNMatDestroy(s->J);
  *s = LinearSystem();
}
