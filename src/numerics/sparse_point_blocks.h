// A point chain (point_chain.h) whose diagonal blocks are sparse with a
// rank-one term, D_h = S_h + u_h v_h^T, every S_h of the same pattern: the
// boundary value Jacobian of a large mechanism, whose rate Jacobian is
// Cantera's sparse one plus what every concentration owes to a change of one
// mass fraction. KLU (SuiteSparse) orders the pattern once and factors each
// S_h with pivots of its own; the Sherman-Morrison formula adds the rank-one
// term,
//   D_h^-1 b = S_h^-1 b - w_h (v_h . S_h^-1 b) / (1 + v_h . w_h),  w_h = S_h^-1 u_h,
// and, with z_h = S_h^-T v_h, the same for D_h^-T. Storage: the pattern once,
// per point its values, factors and five vectors; nothing of size points x size^2.
#pragma once

#include <vector>

#include <klu.h>

#include "numerics/point_chain.h"

struct SparsePointBlocks : PointChain {
  // The pattern of every S_h: compressed columns, rows ascending in each;
  // the last column (the chain's coupling folds into it) holds every row.
  std::vector<int> start, rows;
  std::vector<double> values;  // S_h's, entries() per point
  std::vector<double> u, v;    // size per point

  long entries() const { return static_cast<long>(rows.size()); }
  double* block(int h) { return values.data() + static_cast<long>(h) * entries(); }
  const double* block(int h) const { return values.data() + static_cast<long>(h) * entries(); }
  double* rankOneU(int h) { return u.data() + static_cast<long>(h) * size; }
  double* rankOneV(int h) { return v.data() + static_cast<long>(h) * size; }
  const double* rankOneU(int h) const { return u.data() + static_cast<long>(h) * size; }
  const double* rankOneV(int h) const { return v.data() + static_cast<long>(h) * size; }
};

// Sizes the blocks for `points` points of `size` values with the pattern
// (start: size + 1 offsets into rows), all values zero. Returns false when
// the last column does not hold every row; throws std::bad_alloc.
bool shapeSparsePointBlocks(int points, int size, std::vector<int> start, std::vector<int> rows,
                            SparsePointBlocks* blocks);

// Bytes of the blocks for `points` points and `entries` entries per block
// with factors of `factorEntries` entries (L and U together).
double sparsePointBlocksBytes(int points, int size, long entries, double factorEntries);

// The factors of a chain of sparse blocks.
class SparsePointFactors {
 public:
  SparsePointFactors();
  ~SparsePointFactors();
  SparsePointFactors(const SparsePointFactors&) = delete;
  SparsePointFactors& operator=(const SparsePointFactors&) = delete;

  // Folds the couplings into the blocks' last columns and factors them (the
  // pattern's ordering from its first factorisation on, again for a new
  // pattern). Returns 0, or 1 + the first point whose block is singular; 0
  // with every later solve NaN when a block is not all numbers.
  int factor(SparsePointBlocks* blocks);

  // From the second factor() of the same chain on, each block refactored
  // with its last pivots (no search for them: a third of the time) while
  // KLU's estimate of its condition stays within minimumRcond of what it
  // was when the pivots were chosen, and factored afresh otherwise: for a
  // Newton matrix, whose solves need not be exact.
  void keepPivots() { keepPivots_ = true; }
  static constexpr double minimumRcond = 1e-3;

  // Solves A X = B (trans 'N') or A^T X = B ('T') in place, nrhs columns of
  // leading dimension ldb, with the factors of the last factor().
  void solve(const SparsePointBlocks& blocks, char trans, double* b, int ldb, int nrhs,
             std::vector<double>& work);

  // KLU's estimate of the entries of a block's factors for the pattern (L
  // and U together); NaN when it cannot order it.
  static double factorEntries(int size, const std::vector<int>& start,
                              const std::vector<int>& rows);

  // The entries of the factors of the last factor(), over every point.
  double factoredEntries() const;
  // Bytes KLU holds now (the ordering, the factors, its work space).
  double bytes() const { return static_cast<double>(common_.memusage); }

 private:
  void release();
  // Refactors block h with its pivots; false when they no longer do.
  bool refactor(int h, double* values);
  // D'_h^(T) x = b in place for nrhs columns of leading dimension ldb.
  void solveBlock(const SparsePointBlocks& blocks, int h, char trans, double* b, int ldb, int nrhs);

  klu_common common_;
  klu_symbolic* symbolic_ = nullptr;
  std::vector<klu_numeric*> numeric_;
  std::vector<int> analysedStart_, analysedRows_;
  std::vector<double> w_, z_, denominator_;  // per point
  std::vector<double> rcond_;                // per point, when its pivots were chosen
  bool finite_ = true, factored_ = false, keepPivots_ = false;
};
