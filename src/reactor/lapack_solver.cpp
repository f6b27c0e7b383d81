/*
 * Wraps LAPACK's dense LU as a SUNDIALS linear solver. newLapackSolver builds the shared part, a
 * pivot array, a last flag and the generic operations, and lapackDenseSolver adds the dense setup
 * and solve. Setup has to run before solve: it leaves the factors in the matrix itself and the row
 * swaps in the pivots, and later solves read both.
 */
#include "lapack_solver.h"

#include <vector>

#include <sunmatrix/sunmatrix_dense.h>

#include "reactor/lapack.h"

namespace {

struct LapackContent {
  std::vector<int> pivots;
  sunindextype lastFlag = 0;
};

LapackContent* content(SUNLinearSolver S) { return static_cast<LapackContent*>(S->content); }

SUNLinearSolver_Type directType(SUNLinearSolver) { return SUNLINEARSOLVER_DIRECT; }
SUNLinearSolver_ID denseId(SUNLinearSolver) { return SUNLINEARSOLVER_LAPACKDENSE; }

int initialize(SUNLinearSolver S) {
  content(S)->lastFlag = SUNLS_SUCCESS;
  return SUNLS_SUCCESS;
}

sunindextype lastFlag(SUNLinearSolver S) { return content(S)->lastFlag; }

// The pivots, as SUNDIALS's own direct solvers count them.
int space(SUNLinearSolver S, long* lenrw, long* leniw) {
  *lenrw = 0;
  *leniw = 2 + static_cast<long>(content(S)->pivots.size());
  return SUNLS_SUCCESS;
}

int freeSolver(SUNLinearSolver S) {
  if (S == nullptr) return SUNLS_SUCCESS;
  // SUNLinSolFreeEmpty releases only the operations table and the solver struct, so the content
  // has to go first, while S still leads to it.
  delete content(S);
  S->content = nullptr;
  SUNLinSolFreeEmpty(S);
  return SUNLS_SUCCESS;
}

int denseSetup(SUNLinearSolver S, SUNMatrix A) {
  int n = static_cast<int>(SUNDenseMatrix_Columns(A));
  int info = 0;
  dgetrf_(&n, &n, SUNDenseMatrix_Data(A), &n, lapackPivots(S), &info);
  return lapackFactorResult(S, info);
}

int denseSolve(SUNLinearSolver S, SUNMatrix A, N_Vector x, N_Vector b, realtype) {
  // dgetrs overwrites its right-hand side with the solution, so it works on a copy in x and b
  // keeps its values.
  N_VScale(1.0, b, x);
  int n = static_cast<int>(SUNDenseMatrix_Columns(A));
  int one = 1, info = 0;
  dgetrs_("N", &n, &one, SUNDenseMatrix_Data(A), &n, lapackPivots(S), N_VGetArrayPointer(x), &n,
          &info, 1);
  return lapackSolveResult(S, info);
}

}  // namespace

SUNLinearSolver newLapackSolver(SUNContext sunctx, sunindextype n) {
  SUNLinearSolver S = SUNLinSolNewEmpty(sunctx);
  if (S == nullptr) return nullptr;
  S->content = new LapackContent{std::vector<int>(n), 0};
  S->ops->gettype = directType;
  S->ops->initialize = initialize;
  S->ops->lastflag = lastFlag;
  S->ops->space = space;
  S->ops->free = freeSolver;
  return S;
}

int* lapackPivots(SUNLinearSolver S) { return content(S)->pivots.data(); }

int lapackRecord(SUNLinearSolver S, int info) {
  content(S)->lastFlag = info;
  return info;
}

int lapackFactorResult(SUNLinearSolver S, int info) {
  lapackRecord(S, info);
  // An info of -4 names an illegal fourth argument and gives a negative, final flag; an info of 3
  // means U(3,3) is exactly zero and gives a positive one, after which the integrator may try
  // again.
  if (info < 0) return SUNLS_PACKAGE_FAIL_UNREC;
  return info > 0 ? SUNLS_LUFACT_FAIL : SUNLS_SUCCESS;
}

int lapackSolveResult(SUNLinearSolver S, int info) {
  lapackRecord(S, info);
  // dgetrs reports nothing but illegal arguments, so no nonzero info is recoverable here.
  return info == 0 ? SUNLS_SUCCESS : SUNLS_PACKAGE_FAIL_UNREC;
}

SUNLinearSolver lapackDenseSolver(N_Vector y, SUNMatrix A, SUNContext sunctx) {
  if (y == nullptr || A == nullptr || SUNMatGetID(A) != SUNMATRIX_DENSE ||
      SUNDenseMatrix_Rows(A) != SUNDenseMatrix_Columns(A) ||
      N_VGetLength(y) != SUNDenseMatrix_Rows(A)) {
    return nullptr;
  }
  SUNLinearSolver S = newLapackSolver(sunctx, SUNDenseMatrix_Columns(A));
  if (S == nullptr) return nullptr;
  S->ops->getid = denseId;
  S->ops->setup = denseSetup;
  S->ops->solve = denseSolve;
  return S;
}
