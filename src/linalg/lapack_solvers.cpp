/*
 * Connects LAPACK's LU routines to SUNDIALS by filling a linear solver's table of operations. A
 * setup call overwrites the matrix with its factors and leaves the row swaps in the solver's
 * content, so a solve needs the same solver and matrix, unchanged since that setup. The transposed
 * and block entry points reuse the band factors without going through the table. LAPACK's last
 * info stays readable through the content.
 */
#include "lapack_solvers.h"

#include <vector>

#include <sunmatrix/sunmatrix_band.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "linalg/lapack.h"

namespace {

struct LapackContent {
  std::vector<int> pivots;
  sunindextype lastFlag = 0;
};

LapackContent* content(SUNLinearSolver S) { return static_cast<LapackContent*>(S->content); }

SUNLinearSolver_Type directType(SUNLinearSolver) { return SUNLINEARSOLVER_DIRECT; }
SUNLinearSolver_ID denseId(SUNLinearSolver) { return SUNLINEARSOLVER_LAPACKDENSE; }
SUNLinearSolver_ID bandId(SUNLinearSolver) { return SUNLINEARSOLVER_LAPACKBAND; }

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
  // The content goes first: SUNLinSolFreeEmpty releases only the generic solver, and S is gone
  // after it.
  delete content(S);
  S->content = nullptr;
  SUNLinSolFreeEmpty(S);
  return SUNLS_SUCCESS;
}

// A zero pivot is recoverable for the integrators (a smaller step helps);
// an illegal argument is not.
int factorResult(LapackContent* c, int info) {
  // The raw info is kept because the return value loses detail: info 3 means the third pivot is
  // exactly zero, yet the caller sees just SUNLS_LUFACT_FAIL.
  c->lastFlag = info;
  if (info < 0) return SUNLS_PACKAGE_FAIL_UNREC;
  return info > 0 ? SUNLS_LUFACT_FAIL : SUNLS_SUCCESS;
}

int solveResult(LapackContent* c, int info) {
  c->lastFlag = info;
  return info == 0 ? SUNLS_SUCCESS : SUNLS_PACKAGE_FAIL_UNREC;
}

int denseSetup(SUNLinearSolver S, SUNMatrix A) {
  int n = static_cast<int>(SUNDenseMatrix_Columns(A));
  int info = 0;
  dgetrf_(&n, &n, SUNDenseMatrix_Data(A), &n, content(S)->pivots.data(), &info);
  return factorResult(content(S), info);
}

int denseSolve(SUNLinearSolver S, SUNMatrix A, N_Vector x, N_Vector b, realtype) {
  // dgetrs overwrites its right-hand side with the solution, so b is copied into x and solved
  // there.
  N_VScale(1.0, b, x);
  int n = static_cast<int>(SUNDenseMatrix_Columns(A));
  int one = 1, info = 0;
  dgetrs_("N", &n, &one, SUNDenseMatrix_Data(A), &n, content(S)->pivots.data(),
          N_VGetArrayPointer(x), &n, &info, 1);
  return solveResult(content(S), info);
}

struct BandShape {
  int n, kl, ku, ldab;
};

// The leading dimension covers the fill-in from row swaps: with ku = 1 and kl = 2 the storage
// upper bandwidth is 3, and ldab = 3 + 2 + 1 = 6, LAPACK's 2 kl + ku + 1.
BandShape shape(SUNMatrix A) {
  return {static_cast<int>(SM_COLUMNS_B(A)), static_cast<int>(SM_LBAND_B(A)),
          static_cast<int>(SM_UBAND_B(A)), static_cast<int>(SM_LDIM_B(A))};
}

int bandSetup(SUNLinearSolver S, SUNMatrix A) {
  BandShape b = shape(A);
  int info = 0;
  dgbtrf_(&b.n, &b.n, &b.kl, &b.ku, SM_DATA_B(A), &b.ldab, content(S)->pivots.data(), &info);
  return factorResult(content(S), info);
}

// Returns LAPACK's info, not a SUNLS code; bandSolve translates it. Columns of x lie n apart.
int bandSolveIn(SUNLinearSolver S, SUNMatrix A, const char* trans, double* x, int nrhs) {
  BandShape b = shape(A);
  int info = 0;
  dgbtrs_(trans, &b.n, &b.kl, &b.ku, &nrhs, SM_DATA_B(A), &b.ldab, content(S)->pivots.data(), x,
          &b.n, &info, 1);
  content(S)->lastFlag = info;
  return info;
}

int bandSolve(SUNLinearSolver S, SUNMatrix A, N_Vector x, N_Vector b, realtype) {
  N_VScale(1.0, b, x);
  return solveResult(content(S), bandSolveIn(S, A, "N", N_VGetArrayPointer(x), 1));
}

SUNLinearSolver newSolver(SUNContext sunctx, sunindextype n) {
  SUNLinearSolver S = SUNLinSolNewEmpty(sunctx);
  if (S == nullptr) return nullptr;
  // One pivot per column, all zero until a setup fills them, so no solve may come before it.
  S->content = new LapackContent{std::vector<int>(n), 0};
  S->ops->gettype = directType;
  S->ops->initialize = initialize;
  S->ops->lastflag = lastFlag;
  S->ops->space = space;
  S->ops->free = freeSolver;
  return S;
}

}  // namespace

SUNLinearSolver lapackDenseSolver(N_Vector y, SUNMatrix A, SUNContext sunctx) {
  if (y == nullptr || A == nullptr || SUNMatGetID(A) != SUNMATRIX_DENSE ||
      SUNDenseMatrix_Rows(A) != SUNDenseMatrix_Columns(A) ||
      N_VGetLength(y) != SUNDenseMatrix_Rows(A)) {
    return nullptr;
  }
  SUNLinearSolver S = newSolver(sunctx, SUNDenseMatrix_Columns(A));
  if (S == nullptr) return nullptr;
  S->ops->getid = denseId;
  S->ops->setup = denseSetup;
  S->ops->solve = denseSolve;
  return S;
}

SUNLinearSolver lapackBandSolver(N_Vector y, SUNMatrix A, SUNContext sunctx) {
  // The matrix type is tested before the accessors, which read type-specific content. The storage
  // bandwidth must match exactly: it fixes the row holding the diagonal, which LAPACK expects at
  // kl + ku.
  if (y == nullptr || A == nullptr || SUNMatGetID(A) != SUNMATRIX_BAND ||
      SM_ROWS_B(A) != SM_COLUMNS_B(A) || N_VGetLength(y) != SM_ROWS_B(A) ||
      SM_SUBAND_B(A) != SM_UBAND_B(A) + SM_LBAND_B(A)) {
    return nullptr;
  }
  SUNLinearSolver S = newSolver(sunctx, SM_COLUMNS_B(A));
  if (S == nullptr) return nullptr;
  S->ops->getid = bandId;
  S->ops->setup = bandSetup;
  S->ops->solve = bandSolve;
  return S;
}

int lapackBandSolveTransposed(SUNLinearSolver S, SUNMatrix A, double* x) {
  return bandSolveIn(S, A, "T", x, 1);
}

int lapackBandSolveBlock(SUNLinearSolver S, SUNMatrix A, double* B, int nrhs) {
  return bandSolveIn(S, A, "N", B, nrhs);
}
