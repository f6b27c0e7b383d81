#include "band_lu_solver.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include <sunmatrix/sunmatrix_band.h>

#include "numerics/band_block_solve.h"
#include "numerics/lu_solver_shell.h"
#include "numerics/point_blocks.h"
#include "numerics/point_matrix.h"

namespace {

struct BandContent : LuContent {
  BandLapack routines;
  std::vector<double> blockWork;
  // With a point size: the point-by-point factors (point_blocks.h) whenever
  // the matrix has that structure, the band LU otherwise.
  int pointSize = 0;
  bool byPoints = false;
  PointBlocks blocks;
};

BandContent* content(SUNLinearSolver S) { return static_cast<BandContent*>(S->content); }

struct BandShape {
  int n, kl, ku, ldab;
};

BandShape shape(SUNMatrix A) {
  return {static_cast<int>(SM_COLUMNS_B(A)), static_cast<int>(SM_LBAND_B(A)),
          static_cast<int>(SM_UBAND_B(A)), static_cast<int>(SM_LDIM_B(A))};
}

// The point blocks of A, if it has that structure, in A's own storage: block
// h goes to the start of the storage, h blocks in, which lies before the
// band columns of point h once h > 0 (a column holds at least 2 size values),
// and point 0's block goes through a copy. A's band is then no longer there.
bool readPointsInPlace(SUNMatrix A, int band, BandContent* c) {
  const int n = static_cast<int>(SM_COLUMNS_B(A)), s = c->pointSize;
  auto entry = [A](int i, int j) { return SM_ELEMENT_B(A, i, j); };
  // Every entry of a point block, and the coupling to the next point, within the band.
  if (band < s || SM_LDIM_B(A) < 2 * s || !readPointCouplings(n, s, band, entry, &c->blocks)) {
    return false;
  }
  std::vector<double> block(static_cast<size_t>(s) * s);
  c->blocks.lu = SM_DATA_B(A);
  for (int h = 0; h < c->blocks.points; h++) {
    readPointBlock(h, s, entry, block.data());
    std::copy(block.begin(), block.end(), c->blocks.factor(h));
  }
  return true;
}

// A zero pivot is recoverable for KINSOL (it may retry); an illegal argument
// is not.
int bandSetup(SUNLinearSolver S, SUNMatrix A) {
  BandContent* c = content(S);
  int info = 0;
  if (isPointMatrix(A)) {
    c->byPoints = true;
    info = factorPointBlocks(c->routines, &pointBlocks(A));
    c->lastFlag = info;
    return info > 0 ? SUNLS_LUFACT_FAIL : SUNLS_SUCCESS;
  }
  BandShape b = shape(A);
  c->byPoints = c->pointSize > 0 && b.kl == b.ku && readPointsInPlace(A, b.kl, c);
  if (c->byPoints) {
    info = factorPointBlocks(c->routines, &c->blocks);
  } else {
    c->routines.dgbtrf(&b.n, &b.n, &b.kl, &b.ku, SM_DATA_B(A), &b.ldab, c->pivots.data(), &info);
  }
  c->lastFlag = info;
  if (info < 0) return SUNLS_PACKAGE_FAIL_UNREC;
  return info > 0 ? SUNLS_LUFACT_FAIL : SUNLS_SUCCESS;
}

int bandSolveIn(SUNLinearSolver S, SUNMatrix A, const char* trans, double* x, int nrhs) {
  BandContent* c = content(S);
  if (isPointMatrix(A)) {
    const PointBlocks& blocks = pointBlocks(A);
    solvePointBlocks(c->routines, blocks, *trans, x, blocks.points * blocks.size, nrhs,
                     c->blockWork);
    c->lastFlag = 0;
    return 0;
  }
  BandShape b = shape(A);
  if (c->byPoints) {
    solvePointBlocks(c->routines, c->blocks, *trans, x, b.n, nrhs, c->blockWork);
    c->lastFlag = 0;
    return 0;
  }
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

// The solver's content with room for `pivots` pivots; null when it cannot
// be allocated.
BandContent* newContent(size_t pivots) {
  auto* c = new (std::nothrow) BandContent;
  if (c == nullptr) {
    return nullptr;
  }
  try {
    c->pivots.resize(pivots);
  } catch (const std::bad_alloc&) {
    delete c;
    return nullptr;
  }
  return c;
}

}  // namespace

SUNLinearSolver lapackBandSolver(N_Vector y, SUNMatrix A, SUNContext sunctx,
                                 const BandLapack& routines, int pointSize) {
  if (isPointMatrix(A)) {
    const PointBlocks& blocks = pointBlocks(A);
    if (y == nullptr || N_VGetLength(y) != static_cast<sunindextype>(blocks.points) * blocks.size) {
      return nullptr;
    }
    auto* c = newContent(0);
    if (c == nullptr) {
      return nullptr;
    }
    c->id = SUNLINEARSOLVER_CUSTOM;
    c->routines = routines;
    c->pointSize = blocks.size;
    return luSolverShell(sunctx, c, bandSetup, bandSolve);
  }
  if (y == nullptr || A == nullptr || SUNMatGetID(A) != SUNMATRIX_BAND ||
      SM_ROWS_B(A) != SM_COLUMNS_B(A) || N_VGetLength(y) != SM_ROWS_B(A) ||
      SM_SUBAND_B(A) != SM_UBAND_B(A) + SM_LBAND_B(A)) {
    return nullptr;
  }
  auto* c = newContent(SM_COLUMNS_B(A));
  if (c == nullptr) {
    return nullptr;
  }
  c->id = SUNLINEARSOLVER_LAPACKBAND;
  c->routines = routines;
  c->pointSize = pointSize;
  return luSolverShell(sunctx, c, bandSetup, bandSolve);
}

bool lapackBandSolverByPoints(SUNLinearSolver S) { return content(S)->byPoints; }

int lapackBandSolveTransposed(SUNLinearSolver S, SUNMatrix A, double* x) {
  return bandSolveIn(S, A, "T", x, 1);
}

int lapackBandSolveBlock(SUNLinearSolver S, SUNMatrix A, double* B, int nrhs) {
  return bandSolveIn(S, A, "N", B, nrhs);
}
