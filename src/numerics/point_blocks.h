// Band matrices with the structure of a chain of grid points, factored and
// solved point by point.
//
// The unknowns come in points of `size` values, the last of them a scalar
// that the points pass along (the boundary value problem's tau). Rows of
// point h couple to the columns of point h (a dense block D_h), to the same
// entry of point h - 1 for every value but the last (a diagonal B_h), and
// through their last row to the last value of point h + 1 (a scalar u_h):
// block tridiagonal, with off-diagonal blocks of one diagonal and one entry.
// Block LU without pivoting between points, partial pivoting within each,
//   D'_0 = D_0,  D'_h = D_h - B_h D'_{h-1}^{-1} u_{h-1} e e^T
// (which changes only the last column of D_h), costs one dense LU of the
// point size per point instead of a band LU of twice its bandwidth, and
// gives plain, transposed and many-right-hand-side solves with the same
// factors.
#pragma once

#include <vector>

#include "numerics/band_lapack.h"
#include "numerics/point_chain.h"

struct PointBlocks : PointChain {
  double* lu = nullptr;     // D'_h, factored by dgetrf, size x size per point, column-major
  std::vector<int> pivots;  // size per point
  // False when a block held a value that is not a number: no LU is taken of
  // it (OpenBLAS's pivot search is undefined there) and every solve gives NaN.
  bool finite = true;
  bool factored = false;  // until then, and after a failed factorisation, no solve

  const double* factor(int h) const { return lu + static_cast<long>(h) * size * size; }
  double* factor(int h) { return lu + static_cast<long>(h) * size * size; }
  const int* pivot(int h) const { return pivots.data() + static_cast<long>(h) * size; }
  int* pivot(int h) { return pivots.data() + static_cast<long>(h) * size; }
};

// Reads the couplings between points of the n x n band matrix `entry(i, j)`
// (read only where |i - j| is within the half-bandwidth `band`) into below
// and above, and sizes the rest. Returns false when n is not a multiple of
// `size` or an entry outside the structure is not zero.
template <class Entry>
bool readPointCouplings(int n, int size, int band, Entry entry, PointBlocks* blocks);

// D_h, the block of point h, into `to` (size x size, column-major).
template <class Entry>
void readPointBlock(int h, int size, Entry entry, double* to);

// Factors the blocks D_h held at `lu` in place. Returns 0, or LAPACK's info of
// the first singular block (> 0); 0 with `finite` cleared for a block that is
// not all numbers.
int factorPointBlocks(const BandLapack& lapack, PointBlocks* blocks);

// Solves A X = B (trans 'N') or A^T X = B (trans 'T') in place, for nrhs
// right-hand sides stored column after column with leading dimension ldb.
void solvePointBlocks(const BandLapack& lapack, const PointBlocks& blocks, char trans, double* b,
                      int ldb, int nrhs, std::vector<double>& work);

template <class Entry>
bool readPointCouplings(int n, int size, int band, Entry entry, PointBlocks* blocks) {
  if (size < 1 || n % size != 0) return false;
  const int points = n / size, last = size - 1;
  blocks->points = points;
  blocks->size = size;
  blocks->pivots.assign(static_cast<size_t>(points) * size, 0);
  blocks->below.assign(static_cast<size_t>(points) * size, 0.0);
  blocks->above.assign(points, 0.0);
  for (int j = 0; j < n; j++) {
    const int q = j / size, c = j % size;
    const int iEnd = j + band < n ? j + band : n - 1;
    for (int i = j - band > 0 ? j - band : 0; i <= iEnd; i++) {
      const int p = i / size, r = i % size;
      if (p == q) continue;
      const double a = entry(i, j);
      if (p == q + 1 && r == c && r < last) {
        blocks->below[static_cast<long>(p) * size + r] = a;
      } else if (p + 1 == q && r == last && c == last) {
        blocks->above[p] = a;
      } else if (a != 0.0) {
        return false;
      }
    }
  }
  return true;
}

template <class Entry>
void readPointBlock(int h, int size, Entry entry, double* to) {
  const int first = h * size;
  for (int c = 0; c < size; c++) {
    for (int r = 0; r < size; r++)
      to[r + static_cast<long>(c) * size] = entry(first + r, first + c);
  }
}
