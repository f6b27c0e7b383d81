// The chain of grid points of point_blocks.h, whatever holds its diagonal
// blocks: the couplings between points, and the block LU's sweeps given the
// solves with the factored diagonal blocks D'_h. The dense blocks
// (point_blocks.h) and the sparse ones (sparse_point_blocks.h) share them.
#pragma once

#include <algorithm>
#include <vector>

struct PointChain {
  int points = 0;
  int size = 0;
  std::vector<double> below;  // B_h's diagonal, size per point (point 0 and the last value: 0)
  std::vector<double> above;  // u_h, one per point (the last point: 0)
};

// D'_h's last column (`column`, size values) less B_h D'_{h-1}^{-1} e u_{h-1},
// with solve(h - 1, 'N', g, size, 1) solving D'_{h-1} g = e in place; g is
// work. Nothing when u_{h-1} is 0.
template <class BlockSolve>
void foldCoupling(const PointChain& chain, int h, BlockSolve solve, double* column,
                  std::vector<double>& g);

// Solves A X = B (trans 'N') or A^T X = B (trans 'T') in place, for nrhs
// right-hand sides stored column after column with leading dimension ldb,
// with solve(h, trans, x, ld, nrhs) solving D'_h^(T) x = b in place.
template <class BlockSolve>
void solvePointChain(const PointChain& chain, BlockSolve solve, char trans, double* b, int ldb,
                     int nrhs, std::vector<double>& work);

// Every value of the nrhs columns NaN: the solution of a chain whose blocks
// are not all numbers.
void fillNotANumber(const PointChain& chain, double* b, int ldb, int nrhs);

// The sweeps' steps, for the templates above.
//
// The rows of point h of nrhs columns (leading dimension ldb) into work
// (leading dimension size).
void copyPoint(const PointChain& chain, const double* b, int ldb, int nrhs, int h,
               std::vector<double>& work);
// b's rows of point `to` -= diag(below of point `scaleBy`) work.
void subtractScaled(const PointChain& chain, const std::vector<double>& work, int scaleBy, int to,
                    double* b, int ldb, int nrhs);
// b's last row of point `to` -= u_{at} times the last value of point `from`.
void subtractAbove(const PointChain& chain, int at, int from, int to, double* b, int ldb, int nrhs);
// work's nrhs columns (leading dimension size) scaled row by row by below of point h.
void scaleByBelow(const PointChain& chain, int h, int nrhs, std::vector<double>& work);
// b's rows of point h -= work.
void subtractWork(const PointChain& chain, const std::vector<double>& work, int h, double* b,
                  int ldb, int nrhs);

template <class BlockSolve>
void foldCoupling(const PointChain& chain, int h, BlockSolve solve, double* column,
                  std::vector<double>& g) {
  const int s = chain.size, last = s - 1;
  if (h == 0 || chain.above[h - 1] == 0.0) return;
  g.assign(s, 0.0);
  g[last] = 1.0;
  solve(h - 1, 'N', g.data(), s, 1);
  const double* d = chain.below.data() + static_cast<long>(h) * s;
  for (int r = 0; r < s; r++) column[r] -= d[r] * g[r] * chain.above[h - 1];
}

template <class BlockSolve>
void solvePointChain(const PointChain& chain, BlockSolve solve, char trans, double* b, int ldb,
                     int nrhs, std::vector<double>& work) {
  const int n = chain.points, s = chain.size;
  if (trans == 'N') {
    // A = L U with L = I - B_h D'_{h-1}^{-1} below the diagonal and U = D'_h
    // with u_h above it: forward through L, then back through U.
    for (int h = 1; h < n; h++) {
      copyPoint(chain, b, ldb, nrhs, h - 1, work);
      solve(h - 1, 'N', work.data(), s, nrhs);
      subtractScaled(chain, work, h, h, b, ldb, nrhs);
    }
    for (int h = n - 1; h >= 0; h--) {
      if (h < n - 1) subtractAbove(chain, h, h + 1, h, b, ldb, nrhs);
      solve(h, 'N', b + static_cast<long>(h) * s, ldb, nrhs);
    }
    return;
  }
  // A^T = U^T L^T: forward through U^T, then back through L^T, whose block
  // above the diagonal is D'_h^{-T} B_{h+1}.
  for (int h = 0; h < n; h++) {
    if (h > 0) subtractAbove(chain, h - 1, h - 1, h, b, ldb, nrhs);
    solve(h, 'T', b + static_cast<long>(h) * s, ldb, nrhs);
  }
  for (int h = n - 2; h >= 0; h--) {
    copyPoint(chain, b, ldb, nrhs, h + 1, work);
    scaleByBelow(chain, h + 1, nrhs, work);
    solve(h, 'T', work.data(), s, nrhs);
    subtractWork(chain, work, h, b, ldb, nrhs);
  }
}
