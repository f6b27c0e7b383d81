/*
 * Takes a dense LU of each diagonal block along the chain and solves with those factors through
 * the sweeps of point_chain.h. Points are factored in ascending order, because folding the
 * coupling into block h solves with block h - 1, already overwritten by its LU. The finite and
 * factored flags carry the outcome to solvePointBlocks, which answers with NaN when there are no
 * usable factors.
 */
#include "point_blocks.h"

#include <algorithm>
#include <cmath>

namespace {

// Solves D'_h^(T) x = b for nrhs columns of b (leading dimension ldb).
void solveBlock(const BandLapack& lapack, const PointBlocks& blocks, int h, char trans, double* b,
                int ldb, int nrhs) {
  int info = 0;
  const int s = blocks.size;
  lapack.dgetrs(&trans, &s, &nrhs, blocks.factor(h), &s, blocks.pivot(h), b, &ldb, &info, 1);
}

}  // namespace

int factorPointBlocks(const BandLapack& lapack, PointBlocks* blocks) {
  const int s = blocks->size, last = s - 1;
  std::vector<double> g(s);
  blocks->finite = true;
  blocks->factored = false;
  auto solve = [&](int at, char trans, double* b, int ldb, int nrhs) {
    solveBlock(lapack, *blocks, at, trans, b, ldb, nrhs);
  };
  for (int h = 0; h < blocks->points; h++) {
    double* D = blocks->factor(h);
    // D'_h's last column: less B_h D'_{h-1}^{-1} e u_{h-1}.
    foldCoupling(*blocks, h, solve, D + static_cast<long>(last) * s, g);
    // The fold can overflow even from finite input, so the test comes after it and before the
    // pivot search.
    if (!std::all_of(D, D + static_cast<long>(s) * s, [](double v) { return std::isfinite(v); })) {
      blocks->finite = false;
      blocks->factored = true;
      return 0;
    }
    int info = 0;
    lapack.dgetrf(&s, &s, D, &s, blocks->pivot(h), &info);
    // A positive info counts columns within block h, not points. Earlier blocks already hold
    // factors, so the matrix must be filled again before another attempt.
    if (info != 0) return info;
  }
  blocks->factored = true;
  return 0;
}

void solvePointBlocks(const BandLapack& lapack, const PointBlocks& blocks, char trans, double* b,
                      int ldb, int nrhs, std::vector<double>& work) {
  if (blocks.points == 0) return;
  if (!blocks.finite || !blocks.factored) return fillNotANumber(blocks, b, ldb, nrhs);
  auto solve = [&](int h, char t, double* x, int ld, int columns) {
    solveBlock(lapack, blocks, h, t, x, ld, columns);
  };
  solvePointChain(blocks, solve, trans, b, ldb, nrhs, work);
}
