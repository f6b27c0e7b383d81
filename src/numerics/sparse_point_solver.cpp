/*
 * Puts SparsePointFactors behind the SUNDIALS linear solver interface. Setup factors the matrix's
 * blocks and keeps the result in the solver's content; the plain, transposed and multi-column
 * solves all go through solveIn, which reads those factors together with the matrix. A solve
 * therefore needs a successful setup on the same matrix before it.
 */
#include "sparse_point_solver.h"

#include <new>
#include <vector>

#include "numerics/lu_solver_shell.h"
#include "numerics/sparse_point_matrix.h"

namespace {

struct SparsePointContent : LuContent {
  SparsePointFactors factors;
  std::vector<double> work;
};

SparsePointContent* content(SUNLinearSolver S) {
  return static_cast<SparsePointContent*>(S->content);
}

// A singular block is recoverable for KINSOL (it may retry).
int setup(SUNLinearSolver S, SUNMatrix A) {
  SparsePointContent* c = content(S);
  if (!isSparsePointMatrix(A)) return c->lastFlag = SUNLS_ILL_INPUT;
  int info = 0;
  try {
    info = c->factors.factor(&sparsePointBlocks(A));
  } catch (const std::bad_alloc&) {
    return c->lastFlag = SUNLS_MEM_FAIL;
  }
  c->lastFlag = info;
  // SUNLS_LUFACT_FAIL is a positive code, which SUNDIALS takes as recoverable; lastFlag keeps the
  // raw info.
  return info > 0 ? SUNLS_LUFACT_FAIL : SUNLS_SUCCESS;
}

int solveIn(SUNLinearSolver S, SUNMatrix A, char trans, double* x, int nrhs) {
  SparsePointContent* c = content(S);
  const SparsePointBlocks& b = sparsePointBlocks(A);
  c->factors.solve(b, trans, x, b.points * b.size, nrhs, c->work);
  c->lastFlag = 0;
  return 0;
}

int solve(SUNLinearSolver S, SUNMatrix A, N_Vector x, N_Vector b, realtype) {
  // solveIn overwrites the right-hand side with the solution, so b is copied into x first and
  // stays intact.
  N_VScale(1.0, b, x);
  return solveIn(S, A, 'N', N_VGetArrayPointer(x), 1);
}

}  // namespace

SUNLinearSolver sparsePointSolver(N_Vector y, SUNMatrix A, SUNContext sunctx, bool keepPivots) {
  if (y == nullptr || !isSparsePointMatrix(A)) return nullptr;
  const SparsePointBlocks& b = sparsePointBlocks(A);
  // For 100 points of 50 values, y must have length 5000; the cast makes the product in
  // sunindextype.
  if (N_VGetLength(y) != static_cast<sunindextype>(b.points) * b.size) return nullptr;
  auto* c = new (std::nothrow) SparsePointContent;
  if (c == nullptr) return nullptr;
  if (keepPivots) c->factors.keepPivots();
  return luSolverShell(sunctx, c, setup, solve);
}

int sparsePointSolveTransposed(SUNLinearSolver S, SUNMatrix A, double* x) {
  return solveIn(S, A, 'T', x, 1);
}

int sparsePointSolveBlock(SUNLinearSolver S, SUNMatrix A, double* B, int nrhs) {
  return solveIn(S, A, 'N', B, nrhs);
}

double sparsePointFactoredEntries(SUNLinearSolver S) {
  return content(S)->factors.factoredEntries();
}

double sparsePointFactorBytes(SUNLinearSolver S) { return content(S)->factors.bytes(); }
