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

// The rows of point h of nrhs columns (leading dimension ldb) into work
// (leading dimension size).
void copyPoint(const PointBlocks& blocks, const double* b, int ldb, int nrhs, int h,
               std::vector<double>& work) {
  const int s = blocks.size;
  work.resize(static_cast<size_t>(s) * nrhs);
  for (int k = 0; k < nrhs; k++) {
    const double* from = b + static_cast<long>(k) * ldb + static_cast<long>(h) * s;
    std::copy(from, from + s, work.begin() + static_cast<long>(k) * s);
  }
}

// b's rows of point `to` -= diag(below of point `scaleBy`) work.
void subtractScaled(const PointBlocks& blocks, const std::vector<double>& work, int scaleBy, int to,
                    double* b, int ldb, int nrhs) {
  const int s = blocks.size;
  const double* d = blocks.below.data() + static_cast<long>(scaleBy) * s;
  for (int k = 0; k < nrhs; k++) {
    double* row = b + static_cast<long>(k) * ldb + static_cast<long>(to) * s;
    const double* w = work.data() + static_cast<long>(k) * s;
    for (int r = 0; r < s; r++) row[r] -= d[r] * w[r];
  }
}

// b's last row of point `to` -= u_{at} times the last value of point `from`.
void subtractAbove(const PointBlocks& blocks, int at, int from, int to, double* b, int ldb,
                   int nrhs) {
  const int s = blocks.size;
  const double u = blocks.above[at];
  for (int k = 0; k < nrhs; k++) {
    double* col = b + static_cast<long>(k) * ldb;
    col[static_cast<long>(to) * s + s - 1] -= u * col[static_cast<long>(from) * s + s - 1];
  }
}

}  // namespace

int factorPointBlocks(const BandLapack& lapack, PointBlocks* blocks) {
  const int s = blocks->size, last = s - 1;
  std::vector<double> g(s);
  blocks->finite = true;
  blocks->factored = false;
  for (int h = 0; h < blocks->points; h++) {
    double* D = blocks->factor(h);
    if (h > 0 && blocks->above[h - 1] != 0.0) {
      // D'_h's last column: less B_h D'_{h-1}^{-1} e u_{h-1}.
      std::fill(g.begin(), g.end(), 0.0);
      g[last] = 1.0;
      solveBlock(lapack, *blocks, h - 1, 'N', g.data(), s, 1);
      const double* d = blocks->below.data() + static_cast<long>(h) * s;
      double* column = D + static_cast<long>(last) * s;
      for (int r = 0; r < s; r++) column[r] -= d[r] * g[r] * blocks->above[h - 1];
    }
    if (!std::all_of(D, D + static_cast<long>(s) * s, [](double v) { return std::isfinite(v); })) {
      blocks->finite = false;
      blocks->factored = true;
      return 0;
    }
    int info = 0;
    lapack.dgetrf(&s, &s, D, &s, blocks->pivot(h), &info);
    if (info != 0) return info;
  }
  blocks->factored = true;
  return 0;
}

void solvePointBlocks(const BandLapack& lapack, const PointBlocks& blocks, char trans, double* b,
                      int ldb, int nrhs, std::vector<double>& work) {
  const int n = blocks.points;
  if (n == 0) return;
  if (!blocks.finite || !blocks.factored) {
    for (int k = 0; k < nrhs; k++) {
      double* col = b + static_cast<long>(k) * ldb;
      std::fill(col, col + static_cast<long>(n) * blocks.size, std::nan(""));
    }
    return;
  }
  if (trans == 'N') {
    // A = L U with L = I - B_h D'_{h-1}^{-1} below the diagonal and U = D'_h
    // with u_h above it: forward through L, then back through U.
    for (int h = 1; h < n; h++) {
      copyPoint(blocks, b, ldb, nrhs, h - 1, work);
      solveBlock(lapack, blocks, h - 1, 'N', work.data(), blocks.size, nrhs);
      subtractScaled(blocks, work, h, h, b, ldb, nrhs);
    }
    for (int h = n - 1; h >= 0; h--) {
      if (h < n - 1) subtractAbove(blocks, h, h + 1, h, b, ldb, nrhs);
      solveBlock(lapack, blocks, h, 'N', b + static_cast<long>(h) * blocks.size, ldb, nrhs);
    }
    return;
  }
  // A^T = U^T L^T: forward through U^T, then back through L^T, whose block
  // above the diagonal is D'_h^{-T} B_{h+1}.
  for (int h = 0; h < n; h++) {
    if (h > 0) subtractAbove(blocks, h - 1, h - 1, h, b, ldb, nrhs);
    solveBlock(lapack, blocks, h, 'T', b + static_cast<long>(h) * blocks.size, ldb, nrhs);
  }
  for (int h = n - 2; h >= 0; h--) {
    copyPoint(blocks, b, ldb, nrhs, h + 1, work);
    const int s = blocks.size;
    const double* d = blocks.below.data() + static_cast<long>(h + 1) * s;
    for (int k = 0; k < nrhs; k++) {
      for (int r = 0; r < s; r++) work[static_cast<long>(k) * s + r] *= d[r];
    }
    solveBlock(lapack, blocks, h, 'T', work.data(), s, nrhs);
    for (int k = 0; k < nrhs; k++) {
      double* row = b + static_cast<long>(k) * ldb + static_cast<long>(h) * s;
      for (int r = 0; r < s; r++) row[r] -= work[static_cast<long>(k) * s + r];
    }
  }
}
