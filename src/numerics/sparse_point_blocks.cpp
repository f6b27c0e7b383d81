/*
 * Factors and solves a chain of sparse diagonal blocks with a rank-one term, using KLU for the
 * sparse part and the sweeps of point_chain.h between points. factor goes through the points in
 * order: it folds in the coupling from the point before, factors the block, then stores the
 * vectors and denominator of its rank-one correction. solveBlock combines these, both for the next
 * point's fold and for solve later, so a point must be complete before the next begins. solve
 * needs the same blocks that were factored, as it still reads their couplings, u and v.
 */
#include "sparse_point_blocks.h"

#include <algorithm>
#include <cmath>

namespace {

double dot(const double* a, const double* b, int n) {
  double s = 0.0;
  for (int i = 0; i < n; i++) s += a[i] * b[i];
  return s;
}

bool allFinite(const double* a, long n) {
  return std::all_of(a, a + n, [](double x) { return std::isfinite(x); });
}

// x -= y (a . x) / denominator in each of nrhs columns of leading dimension ldb.
void subtractRankOne(const double* y, const double* a, double denominator, int n, double* x,
                     int ldb, int nrhs) {
  for (int k = 0; k < nrhs; k++) {
    double* col = x + static_cast<long>(k) * ldb;
    // f is taken from the whole column before the loop below changes it.
    const double f = dot(a, col, n) / denominator;
    for (int i = 0; i < n; i++) col[i] -= y[i] * f;
  }
}

}  // namespace

bool shapeSparsePointBlocks(int points, int size, std::vector<int> start, std::vector<int> rows,
                            SparsePointBlocks* blocks) {
  // The size tests come first, so that start[size] exists when it is read. A last column of size
  // entries, rows ascending, has row r at offset r, which lets factor hand it to foldCoupling as a
  // dense column.
  if (size < 1 || static_cast<int>(start.size()) != size + 1 ||
      start[size] != static_cast<int>(rows.size()) || start[size] - start[size - 1] != size) {
    return false;
  }
  blocks->points = points;
  blocks->size = size;
  blocks->start = std::move(start);
  blocks->rows = std::move(rows);
  blocks->values.assign(static_cast<size_t>(points) * blocks->entries(), 0.0);
  blocks->u.assign(static_cast<size_t>(points) * size, 0.0);
  blocks->v.assign(static_cast<size_t>(points) * size, 0.0);
  blocks->below.assign(static_cast<size_t>(points) * size, 0.0);
  blocks->above.assign(points, 0.0);
  return true;
}

double sparsePointBlocksBytes(int points, int size, long entries, double factorEntries) {
  // Values and factors (KLU keeps an index beside each factor entry and
  // allocates 1.2 times its estimate, initmem_amd), and per point u, v, w, z
  // and B_h's diagonal, and KLU's own vectors of a block (measured: some 12
  // words a row).
  const double perPoint = sizeof(double) * static_cast<double>(entries) +
                          1.2 * (sizeof(double) + sizeof(int)) * (factorEntries + size) +
                          (5.0 * sizeof(double) + 12.0 * sizeof(double)) * size;
  return static_cast<double>(points) * perPoint +
         sizeof(int) * static_cast<double>(entries + size + 1);
}

SparsePointFactors::SparsePointFactors() {
  // Sets every parameter, so it has to come before the ordering is chosen.
  klu_defaults(&common_);
  // AMD: the least fill-in on reactor Jacobians, as in the ignition run's KLU.
  common_.ordering = 0;
}

SparsePointFactors::~SparsePointFactors() {
  release();
  if (symbolic_ != nullptr) klu_free_symbolic(&symbolic_, &common_);
}

void SparsePointFactors::release() {
  for (klu_numeric*& n : numeric_) {
    if (n != nullptr) klu_free_numeric(&n, &common_);
  }
  numeric_.clear();
}

double SparsePointFactors::factorEntries(int size, const std::vector<int>& start,
                                         const std::vector<int>& rows) {
  klu_common common;
  klu_defaults(&common);
  common.ordering = 0;
  // klu_analyze takes pointers to non-const int, hence the copies.
  std::vector<int> p(start), r(rows);
  klu_symbolic* s = klu_analyze(size, p.data(), r.data(), &common);
  if (s == nullptr) return std::nan("");
  const double entries = s->lnz + s->unz + s->nzoff;
  klu_free_symbolic(&s, &common);
  return entries;
}

double SparsePointFactors::factoredEntries() const {
  double n = 0.0;
  for (const klu_numeric* f : numeric_) {
    // An entry is null where a factorisation stopped before reaching or finishing that point.
    if (f != nullptr) n += static_cast<double>(f->lnz) + f->unz + f->nzoff;
  }
  return n;
}

void SparsePointFactors::solveBlock(const SparsePointBlocks& blocks, int h, char trans, double* b,
                                    int ldb, int nrhs) {
  const int s = blocks.size;
  const double* w = (trans == 'N' ? w_ : z_).data() + static_cast<long>(h) * s;
  const double* a = trans == 'N' ? blocks.rankOneV(h) : blocks.rankOneU(h);
  if (trans == 'N') {
    klu_solve(symbolic_, numeric_[h], ldb, nrhs, b, &common_);
  } else {
    klu_tsolve(symbolic_, numeric_[h], ldb, nrhs, b, &common_);
  }
  // The transpose is S^T + v u^T, so z and u take the places of w and v; the denominator serves
  // both, since u . z = v . w. With size 1, S = 2, u = 3, v = 4 the block is 14, w = 1.5 and the
  // denominator 7: for b = 28 the sparse solve gives 14, f = 4 * 14 / 7 = 8, and x = 14 - 1.5 * 8
  // = 2.
  subtractRankOne(w, a, denominator_[h], s, b, ldb, nrhs);
}

// rcond_[h] is not updated here, so slow drift over many refactorisations is still measured from
// where the pivots were chosen. If that value was 1e-2, the pivots are kept down to 1e-5. A null
// factor, left by an earlier factorisation that stopped early, returns false and so gets fresh
// pivots.
bool SparsePointFactors::refactor(int h, double* values) {
  klu_numeric*& f = numeric_[h];
  if (f == nullptr ||
      !klu_refactor(analysedStart_.data(), analysedRows_.data(), values, symbolic_, f, &common_)) {
    return false;
  }
  // The old pivots hold while the smallest pivot stays near where it was.
  return klu_rcond(symbolic_, f, &common_) && common_.rcond >= minimumRcond * rcond_[h];
}

int SparsePointFactors::factor(SparsePointBlocks* blocks) {
  const int s = blocks->size, n = blocks->points, last = s - 1;
  finite_ = true;
  factored_ = false;
  // The pattern is compared by content, so a rebuilt but equal one keeps its ordering.
  if (symbolic_ == nullptr || analysedStart_ != blocks->start || analysedRows_ != blocks->rows) {
    release();
    if (symbolic_ != nullptr) klu_free_symbolic(&symbolic_, &common_);
    analysedStart_ = blocks->start;
    analysedRows_ = blocks->rows;
    symbolic_ = klu_analyze(s, analysedStart_.data(), analysedRows_.data(), &common_);
    if (symbolic_ == nullptr) return 1;
  }
  // A new pattern has just emptied numeric_ through release, so its blocks get fresh pivots even
  // when pivots are to be kept.
  const bool again = keepPivots_ && static_cast<int>(numeric_.size()) == n;
  if (!again) {
    release();
    numeric_.assign(n, nullptr);
    rcond_.assign(n, 0.0);
  }
  w_.assign(static_cast<size_t>(n) * s, 0.0);
  z_.assign(static_cast<size_t>(n) * s, 0.0);
  denominator_.assign(n, 1.0);
  std::vector<double> g;
  auto solve = [&](int at, char trans, double* b, int ldb, int nrhs) {
    solveBlock(*blocks, at, trans, b, ldb, nrhs);
  };
  for (int h = 0; h < n; h++) {
    double* S = blocks->block(h);
    // The solve at h - 1 includes that point's rank-one term, so it reads w_ and denominator_ as
    // the previous pass left them. The fold changes S in place: the blocks must be filled again
    // before another factor.
    foldCoupling(*blocks, h, solve, S + blocks->start[last], g);
    if (!allFinite(S, blocks->entries()) || !allFinite(blocks->rankOneU(h), s) ||
        !allFinite(blocks->rankOneV(h), s)) {
      finite_ = false;
      factored_ = true;
      return 0;
    }
    if (!again || !refactor(h, S)) {
      // The factors whose pivots were rejected are freed first, as the assignment below would lose
      // the pointer.
      if (numeric_[h] != nullptr) klu_free_numeric(&numeric_[h], &common_);
      numeric_[h] = klu_factor(analysedStart_.data(), analysedRows_.data(), S, symbolic_, &common_);
      if (numeric_[h] == nullptr || common_.status != KLU_OK) return h + 1;
      klu_rcond(symbolic_, numeric_[h], &common_);
      rcond_[h] = common_.rcond;
    }
    double* w = w_.data() + static_cast<long>(h) * s;
    double* z = z_.data() + static_cast<long>(h) * s;
    // KLU solves in place, while u and v are still needed by later solves, so the copies are what
    // it overwrites.
    std::copy(blocks->rankOneU(h), blocks->rankOneU(h) + s, w);
    std::copy(blocks->rankOneV(h), blocks->rankOneV(h) + s, z);
    klu_solve(symbolic_, numeric_[h], s, 1, w, &common_);
    klu_tsolve(symbolic_, numeric_[h], s, 1, z, &common_);
    // The determinant of the block is that of S times this denominator, so 0 means a singular
    // block even though S was factored. With size 1, S = 2, u = -2, v = 1 give w = -1 and 1 - 1 =
    // 0, and the block is indeed 2 - 2 = 0.
    denominator_[h] = 1.0 + dot(blocks->rankOneV(h), w, s);
    if (!std::isfinite(denominator_[h]) || denominator_[h] == 0.0) return h + 1;
  }
  // Set only once every point is done: after a failure part way it stays false, and solve fills
  // its result with NaN.
  factored_ = true;
  return 0;
}

void SparsePointFactors::solve(const SparsePointBlocks& blocks, char trans, double* b, int ldb,
                               int nrhs, std::vector<double>& work) {
  if (blocks.points == 0) return;
  if (!finite_ || !factored_) return fillNotANumber(blocks, b, ldb, nrhs);
  auto solve = [&](int h, char t, double* x, int ld, int columns) {
    solveBlock(blocks, h, t, x, ld, columns);
  };
  solvePointChain(blocks, solve, trans, b, ldb, nrhs, work);
}
