#include "band_block_solve.h"

#include <algorithm>
#include <cstddef>
#include <vector>

void bandBlockSolve(const BandLapack& blas, int n, int kl, int ku, const double* ab, int ldab,
                    const int* ipiv, double* b, int ldb, int nrhs, std::vector<double>& work) {
  const double one = 1.0;
  const double minusOne = -1.0;
  const int kv = kl + ku;
  if (kv == 0 || nrhs <= 0) {
    // A diagonal matrix: nothing to block.
    int info = 0;
    blas.dgbtrs("N", &n, &kl, &ku, &nrhs, ab, &ldab, ipiv, b, &ldb, &info, 1);
    return;
  }
  auto row = [&](int i) { return b + i; };

  // L: dgbtrs swaps two rows and subtracts a multiple of one row, column by
  // column. A swap only moves rows below the column it belongs to, so the
  // swaps of a block of kl columns can all go first once they are applied to
  // the block's earlier multipliers too (as dgetrf stores L); the block is then
  // one unit lower triangle and one full rectangle below it.
  const int nl = std::max(kl, 1);
  std::vector<double> lt;
  for (int j0 = 0; kl > 0 && j0 < n - 1; j0 += nl) {
    const int w = std::min(nl, n - 1 - j0);
    const int rows = std::min(j0 + w + kl, n) - j0;
    lt.assign(static_cast<std::size_t>(rows) * w, 0.0);
    for (int c = 0; c < w; c++) {
      const int j = j0 + c;
      const double* m = ab + kv + 1 + static_cast<std::ptrdiff_t>(j) * ldab;
      std::copy(m, m + std::min(kl, n - j - 1),
                lt.data() + c + 1 + static_cast<std::ptrdiff_t>(c) * rows);
      const int l = ipiv[j] - 1;
      if (l == j) continue;
      blas.dswap(&nrhs, row(l), &ldb, row(j), &ldb);
      blas.dswap(&c, lt.data() + (j - j0), &rows, lt.data() + (l - j0), &rows);
    }
    blas.dtrsm("L", "L", "N", "U", &w, &nrhs, &one, lt.data(), &rows, row(j0), &ldb, 1, 1, 1, 1);
    const int below = rows - w;
    if (below > 0) {
      blas.dgemm("N", "N", &below, &nrhs, &w, &minusOne, lt.data() + w, &rows, row(j0), &ldb, &one,
                 row(j0 + w), &ldb, 1, 1);
    }
  }

  // U(i, j), 0 <= j - i <= kv, sits at ab[kv + i - j + j ldab]: a dense matrix
  // of leading dimension ldab - 1 as long as only band entries are read.
  const int ld = ldab - 1;
  auto u = [&](int i, int j) { return ab + kv + i + static_cast<std::ptrdiff_t>(j) * ld; };
  // Blocks of kv rows from the bottom, the first block taking the remainder:
  // the rows of a block then meet, right of it, the whole next block, of which
  // the first kv - s columns are full and the last s a lower triangle.
  const int first = n % kv == 0 ? kv : n % kv;
  work.resize(static_cast<std::size_t>(kv) * nrhs);
  for (int r0 = n - kv; r0 > -kv; r0 -= kv) {
    const int start = std::max(r0, 0);
    const int s = r0 < 0 ? first : kv;
    const int r1 = start + s;
    if (r1 < n) {
      const int full = kv - s;
      if (full > 0) {
        blas.dgemm("N", "N", &s, &nrhs, &full, &minusOne, u(start, r1), &ld, row(r1), &ldb, &one,
                   row(start), &ldb, 1, 1);
      }
      double* t = work.data();
      for (int c = 0; c < nrhs; c++) {
        const double* from = row(r1 + full) + static_cast<std::ptrdiff_t>(c) * ldb;
        std::copy(from, from + s, t + static_cast<std::ptrdiff_t>(c) * s);
      }
      blas.dtrmm("L", "L", "N", "N", &s, &nrhs, &one, u(start, r1 + full), &ld, t, &s, 1, 1, 1, 1);
      for (int c = 0; c < nrhs; c++) {
        double* to = row(start) + static_cast<std::ptrdiff_t>(c) * ldb;
        const double* from = t + static_cast<std::ptrdiff_t>(c) * s;
        for (int i = 0; i < s; i++) to[i] -= from[i];
      }
    }
    blas.dtrsm("L", "U", "N", "N", &s, &nrhs, &one, u(start, start), &ld, row(start), &ldb, 1, 1, 1,
               1);
  }
}
