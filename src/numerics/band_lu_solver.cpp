#include "band_lu_solver.h"

#include <cstddef>
#include <new>
#include <vector>

#include <sunmatrix/sunmatrix_band.h>

#include "numerics/band_block_solve.h"
#include "numerics/lu_solver_shell.h"

namespace {

struct BandContent : LuContent {
  BandLapack routines;
  std::vector<double> blockWork;
};

BandContent* content(SUNLinearSolver S) { return static_cast<BandContent*>(S->content); }

struct BandShape {
  int n, kl, ku, ldab;
};

BandShape shape(SUNMatrix A) {
  return {static_cast<int>(SM_COLUMNS_B(A)), static_cast<int>(SM_LBAND_B(A)),
          static_cast<int>(SM_UBAND_B(A)), static_cast<int>(SM_LDIM_B(A))};
}

// A zero pivot is recoverable for KINSOL (it may retry); an illegal argument
// is not.
int bandSetup(SUNLinearSolver S, SUNMatrix A) {
  BandShape b = shape(A);
  int info = 0;
  content(S)->routines.dgbtrf(&b.n, &b.n, &b.kl, &b.ku, SM_DATA_B(A), &b.ldab,
                              content(S)->pivots.data(), &info);
  content(S)->lastFlag = info;
  if (info < 0) return SUNLS_PACKAGE_FAIL_UNREC;
  return info > 0 ? SUNLS_LUFACT_FAIL : SUNLS_SUCCESS;
}

int bandSolveIn(SUNLinearSolver S, SUNMatrix A, const char* trans, double* x, int nrhs) {
  BandShape b = shape(A);
  BandContent* c = content(S);
  if (*trans == 'N' && nrhs > 1 && b.kl + b.ku > 0) {
    bandBlockSolve(c->routines, b.n, b.kl, b.ku, SM_DATA_B(A), b.ldab, c->pivots.data(), x, b.n,
                   nrhs, c->blockWork);
    c->lastFlag = 0;
    return 0;
  }
  int info = 0;
  c->routines.dgbtrs(trans, &b.n, &b.kl, &b.ku, &nrhs, SM_DATA_B(A), &b.ldab, c->pivots.data(), x,
                     &b.n, &info, 1);
  c->lastFlag = info;
  return info;
}

int bandSolve(SUNLinearSolver S, SUNMatrix A, N_Vector x, N_Vector b, realtype) {
  N_VScale(1.0, b, x);
  return bandSolveIn(S, A, "N", N_VGetArrayPointer(x), 1) == 0 ? SUNLS_SUCCESS
                                                               : SUNLS_PACKAGE_FAIL_UNREC;
}

}  // namespace

SUNLinearSolver lapackBandSolver(N_Vector y, SUNMatrix A, SUNContext sunctx,
                                 const BandLapack& routines) {
  if (y == nullptr || A == nullptr || SUNMatGetID(A) != SUNMATRIX_BAND ||
      SM_ROWS_B(A) != SM_COLUMNS_B(A) || N_VGetLength(y) != SM_ROWS_B(A) ||
      SM_SUBAND_B(A) != SM_UBAND_B(A) + SM_LBAND_B(A)) {
    return nullptr;
  }
  auto* c = new (std::nothrow) BandContent;
  if (c == nullptr) {
    return nullptr;
  }
  try {
    c->pivots.resize(SM_COLUMNS_B(A));
  } catch (const std::bad_alloc&) {
    delete c;
    return nullptr;
  }
  c->id = SUNLINEARSOLVER_LAPACKBAND;
  c->routines = routines;
  return luSolverShell(sunctx, c, bandSetup, bandSolve);
}

double bandSolverBytes(long n, int band) {
  // Upper storage bandwidth 2 band (room for the fill-in), one column pointer each.
  const double diagonals = 3.0 * band + 1.0;
  return static_cast<double>(n) * (diagonals * sizeof(double) + sizeof(double*) + sizeof(int));
}

int lapackBandSolveTransposed(SUNLinearSolver S, SUNMatrix A, double* x) {
  return bandSolveIn(S, A, "T", x, 1);
}

int lapackBandSolveBlock(SUNLinearSolver S, SUNMatrix A, double* B, int nrhs) {
  return bandSolveIn(S, A, "N", B, nrhs);
}
