/*
 * Factors a square SUNDIALS dense matrix in place by LAPACK's LU and solves from the factors.
 * Setup overwrites A with L and U and puts the row interchanges in the content's pivots; solve
 * reads both, so A must stay untouched between them.
 */
#include "dense_lu_solver.h"

#include <cstddef>
#include <vector>

#include <sunmatrix/sunmatrix_dense.h>

#include "numerics/lu_solver_shell.h"

namespace {

struct DenseLu : LuContent {
  DgetrfRoutine* getrf = nullptr;
  DgetrsRoutine* getrs = nullptr;
};

DenseLu* content(SUNLinearSolver S) { return static_cast<DenseLu*>(S->content); }

// A zero pivot is recoverable for CVODE (it retries with a smaller step); an
// illegal argument is not.
int setup(SUNLinearSolver S, SUNMatrix A) {
  int n = static_cast<int>(SUNDenseMatrix_Columns(A));
  int info = 0;
  content(S)->getrf(&n, &n, SUNDenseMatrix_Data(A), &n, content(S)->pivots.data(), &info);
  content(S)->lastFlag = info;
  // With info = -4 the fourth argument was illegal; with info = 3 the factor U has an exact zero
  // at (3, 3), and solving would divide by it.
  if (info < 0) return SUNLS_PACKAGE_FAIL_UNREC;
  return info > 0 ? SUNLS_LUFACT_FAIL : SUNLS_SUCCESS;
}

int solve(SUNLinearSolver S, SUNMatrix A, N_Vector x, N_Vector b, realtype) {
  // getrs overwrites its right-hand side with the solution, so it works on x and b is kept.
  N_VScale(1.0, b, x);
  int n = static_cast<int>(SUNDenseMatrix_Columns(A));
  int one = 1, info = 0;
  content(S)->getrs("N", &n, &one, SUNDenseMatrix_Data(A), &n, content(S)->pivots.data(),
                    N_VGetArrayPointer(x), &n, &info, 1);
  content(S)->lastFlag = info;
  return info == 0 ? SUNLS_SUCCESS : SUNLS_PACKAGE_FAIL_UNREC;
}

}  // namespace

SUNLinearSolver denseLuSolver(N_Vector y, SUNMatrix A, SUNContext sunctx) {
  return denseLuSolver(y, A, sunctx, referenceBandLapack());
}

SUNLinearSolver denseLuSolver(N_Vector y, SUNMatrix A, SUNContext sunctx,
                              const BandLapack& lapack) {
  if (y == nullptr || A == nullptr || SUNMatGetID(A) != SUNMATRIX_DENSE ||
      SUNDenseMatrix_Rows(A) != SUNDenseMatrix_Columns(A) ||
      N_VGetLength(y) != SUNDenseMatrix_Rows(A)) {
    return nullptr;
  }
  auto* c = new DenseLu;
  // Only the function pointers are copied, so `lapack` may be a temporary, as in the shorter
  // overload.
  c->getrf = lapack.dgetrf;
  c->getrs = lapack.dgetrs;
  c->pivots.resize(SUNDenseMatrix_Columns(A));
  c->id = SUNLINEARSOLVER_LAPACKDENSE;
  return luSolverShell(sunctx, c, setup, solve);
}
