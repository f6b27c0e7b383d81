/*
 * Solves square banded systems with LAPACK's LU routines behind SUNDIALS's linear solver
 * interface. Setup overwrites the matrix with its factors and keeps the pivots in the solver;
 * every solve, plain, transposed or with several right-hand sides, reads both. A solve therefore
 * needs a successful setup on the same matrix, unchanged since.
 */
#include "band_lu_solver.h"

#include <sunmatrix/sunmatrix_band.h>

#include "reactor/lapack.h"
#include "reactor/lapack_solver.h"

namespace {

SUNLinearSolver_ID bandId(SUNLinearSolver) { return SUNLINEARSOLVER_LAPACKBAND; }

struct BandShape {
  int n, kl, ku, ldab;
};

BandShape shape(SUNMatrix A) {
  return {static_cast<int>(SM_COLUMNS_B(A)), static_cast<int>(SM_LBAND_B(A)),
          static_cast<int>(SM_UBAND_B(A)), static_cast<int>(SM_LDIM_B(A))};
}

int bandSetup(SUNLinearSolver S, SUNMatrix A) {
  BandShape b = shape(A);
  int info = 0;
  dgbtrf_(&b.n, &b.n, &b.kl, &b.ku, SM_DATA_B(A), &b.ldab, lapackPivots(S), &info);
  return lapackFactorResult(S, info);
}

int bandSolveIn(SUNLinearSolver S, SUNMatrix A, const char* trans, double* x, int nrhs) {
  BandShape b = shape(A);
  int info = 0;
  // The right-hand sides lie one after another in x, n values each, and are overwritten by the
  // solutions. The final 1 is the length of trans, which Fortran expects as a hidden argument.
  dgbtrs_(trans, &b.n, &b.kl, &b.ku, &nrhs, SM_DATA_B(A), &b.ldab, lapackPivots(S), x, &b.n, &info,
          1);
  return lapackRecord(S, info);
}

int bandSolve(SUNLinearSolver S, SUNMatrix A, N_Vector x, N_Vector b, realtype) {
  // LAPACK solves in place, so b is copied to x first and stays intact.
  N_VScale(1.0, b, x);
  return lapackSolveResult(S, bandSolveIn(S, A, "N", N_VGetArrayPointer(x), 1));
}

}  // namespace

SUNLinearSolver lapackBandSolver(N_Vector y, SUNMatrix A, SUNContext sunctx) {
  // The last condition secures the extra kl rows that pivoting fills: with kl = ku = 2, the
  // factors need 2*2 + 2 + 1 = 7 rows per column, not 5.
  if (y == nullptr || A == nullptr || SUNMatGetID(A) != SUNMATRIX_BAND ||
      SM_ROWS_B(A) != SM_COLUMNS_B(A) || N_VGetLength(y) != SM_ROWS_B(A) ||
      SM_SUBAND_B(A) != SM_UBAND_B(A) + SM_LBAND_B(A)) {
    return nullptr;
  }
  SUNLinearSolver S = newLapackSolver(sunctx, SM_COLUMNS_B(A));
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
