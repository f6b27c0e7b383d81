// The point-by-point factors of a point-structured band matrix against the
// band LU of the same matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <sunmatrix/sunmatrix_band.h>

#include "core/handles.h"
#include "numerics/band_lu_solver.h"
#include "numerics/point_matrix.h"
#include "numerics/sparse_point_matrix.h"
#include "numerics/sparse_point_solver.h"

namespace {

struct Shape {
  int size, points, band;
  bool structured;  // false: one entry outside the point structure
};

// A matrix of the boundary value problem's shape: dense diagonal blocks with
// a strong diagonal, -1/dx below for every value but the last, +1 from each
// point's last row to the next point's last value, and the last point's
// last row on its first value only (an end condition without a diagonal).
void fill(SUNMatrix A, const Shape& s, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = s.size * s.points, last = s.size - 1;
  for (int j = 0; j < n; j++) {
    for (int i = std::max(0, j - s.band); i <= std::min(n - 1, j + s.band); i++) {
      const int p = i / s.size, q = j / s.size, r = i % s.size, c = j % s.size;
      double a = 0.0;
      if (p == q && r < last) a = u(rng) + (r == c ? 8.0 : 0.0);
      if (p == q && r == last)
        a = p == s.points - 1 ? (c == 0 ? 1.0 : 0.0) : (c == last ? -1.0 : 0.0);
      if (p == q + 1 && r == c && r < last) a = -3.0 + 0.1 * u(rng);
      if (p + 1 == q && r == last && c == last) a = 1.0;
      SM_ELEMENT_B(A, i, j) = a;
    }
  }
  if (!s.structured) SM_ELEMENT_B(A, s.size, 1) = 0.25;  // point 1 row 0 on point 0 value 1
}

Context newContext() {
  SUNContext c = nullptr;
  SUNContext_Create(nullptr, &c);
  return Context(c);
}

// The worst difference of x from expected, against expected's largest entry.
double relativeWorst(const std::vector<double>& x, const std::vector<double>& expected) {
  double largest = 0.0, worst = 0.0;
  for (size_t i = 0; i < x.size(); i++) {
    largest = std::max(largest, std::fabs(expected[i]));
    worst = std::max(worst, std::fabs(x[i] - expected[i]));
  }
  return largest > 0.0 ? worst / largest : INFINITY;
}

TEST(PointBlocks, SolvesAsTheBandLuDoes) {
  std::mt19937 rng(7);
  Context ctx = newContext();
  for (const Shape s :
       {Shape{4, 7, 5, true}, Shape{4, 7, 4, true}, Shape{4, 7, 3, true}, Shape{1, 5, 2, true},
        Shape{6, 2, 7, true}, Shape{5, 1, 6, true}, Shape{4, 6, 5, false}}) {
    SCOPED_TRACE(std::to_string(s.size) + " x " + std::to_string(s.points) + " band " +
                 std::to_string(s.band) + (s.structured ? "" : ", unstructured"));
    const int n = s.size * s.points;
    Matrix byPoints(SUNBandMatrix(n, s.band, s.band, ctx.get()));
    Matrix byBand(SUNBandMatrix(n, s.band, s.band, ctx.get()));
    fill(byPoints.get(), s, rng);
    SUNMatCopy(byPoints.get(), byBand.get());
    Vector y = newVector(n, ctx.get());
    LinearSolver points(lapackBandSolver(y.get(), byPoints.get(), ctx.get(), bandLapack(), s.size));
    LinearSolver band(lapackBandSolver(y.get(), byBand.get(), ctx.get()));
    ASSERT_EQ(SUNLinSolSetup(points.get(), byPoints.get()), 0);
    ASSERT_EQ(SUNLinSolSetup(band.get(), byBand.get()), 0);
    EXPECT_EQ(lapackBandSolverByPoints(points.get()), s.structured && s.band >= s.size);
    EXPECT_FALSE(lapackBandSolverByPoints(band.get()));

    const int nrhs = 3;
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> b(static_cast<size_t>(n) * nrhs);
    for (double& v : b) v = u(rng);
    auto compare = [&](std::vector<double> x, std::vector<double> expected, const char* what) {
      double largest = 0.0, worst = 0.0;
      for (size_t i = 0; i < x.size(); i++) {
        largest = std::max(largest, std::fabs(expected[i]));
        worst = std::max(worst, std::fabs(x[i] - expected[i]));
      }
      EXPECT_LE(worst, 1e-12 * largest) << what;
      EXPECT_GT(largest, 0.0) << what;
    };
    std::vector<double> x = b, expected = b;
    ASSERT_EQ(lapackBandSolveBlock(points.get(), byPoints.get(), x.data(), nrhs), 0);
    ASSERT_EQ(lapackBandSolveBlock(band.get(), byBand.get(), expected.data(), nrhs), 0);
    compare(x, expected, "A X = B");
    std::vector<double> xt(b.begin(), b.begin() + n), et = xt;
    ASSERT_EQ(lapackBandSolveTransposed(points.get(), byPoints.get(), xt.data()), 0);
    ASSERT_EQ(lapackBandSolveTransposed(band.get(), byBand.get(), et.data()), 0);
    compare(xt, et, "A^T x = b");
    Vector bv = newVector(n, ctx.get()), xv = newVector(n, ctx.get());
    std::copy(b.begin(), b.begin() + n, values(bv));
    ASSERT_EQ(SUNLinSolSolve(points.get(), byPoints.get(), xv.get(), bv.get(), 0.0), 0);
    compare(std::vector<double>(values(xv), values(xv) + n),
            std::vector<double>(expected.begin(), expected.begin() + n), "SUNLinSolSolve");
  }
}

// A random pattern of a block: the diagonal, the first and last columns
// whole (the end condition's entry, and the chain's coupling), and each
// other entry with probability `density`.
void randomPattern(int size, double density, std::mt19937& rng, std::vector<int>* start,
                   std::vector<int>* rows) {
  std::bernoulli_distribution in(density);
  start->assign(1, 0);
  rows->clear();
  for (int c = 0; c < size; c++) {
    for (int r = 0; r < size; r++) {
      if (r == c || c == 0 || c == size - 1 || in(rng)) rows->push_back(r);
    }
    start->push_back(static_cast<int>(rows->size()));
  }
}

// The chain's blocks, couplings and rank-one terms at random, of the
// boundary value problem's shape (fill() above), into the sparse blocks
// and, whole, into the dense point blocks of D.
void fillBoth(std::mt19937& rng, SparsePointBlocks* sparse, PointBlocks* dense) {
  std::uniform_real_distribution<double> x(-1.0, 1.0);
  const int s = sparse->size, last = s - 1;
  for (int h = 0; h < sparse->points; h++) {
    double* D = dense->factor(h);
    std::fill(D, D + s * s, 0.0);
    for (int c = 0; c < s; c++) {
      for (int a = sparse->start[c]; a < sparse->start[c + 1]; a++) {
        const int r = sparse->rows[a];
        double value = r == last ? 0.0 : x(rng) + (r == c ? 4.0 * s : 0.0);
        if (r == last)
          value = h == sparse->points - 1 ? (c == 0 ? 1.0 : 0.0) : (c == last ? -1.0 : 0.0);
        sparse->block(h)[a] = value;
        D[r + c * s] = value;
      }
    }
    for (int r = 0; r < last; r++) {
      sparse->rankOneU(h)[r] = x(rng);
      sparse->rankOneV(h)[r] = x(rng);
      sparse->below[h * s + r] = dense->below[h * s + r] = h > 0 ? -3.0 + 0.1 * x(rng) : 0.0;
    }
    for (int c = 0; c < s; c++) {
      for (int r = 0; r < s; r++) D[r + c * s] += sparse->rankOneU(h)[r] * sparse->rankOneV(h)[c];
    }
    sparse->above[h] = dense->above[h] = h < sparse->points - 1 ? 1.0 : 0.0;
  }
}

// The sparse blocks' factors against the dense point blocks' of the same
// matrices: plain, transposed and many-right-hand-side solves.
TEST(SparsePointBlocks, SolveAsTheDensePointBlocksDo) {
  std::mt19937 rng(11);
  Context ctx = newContext();
  struct Chain {
    int size, points;
    double density;
  };
  for (const Chain c : {Chain{6, 5, 0.3}, Chain{12, 9, 0.1}, Chain{3, 1, 0.0}, Chain{1, 4, 0.0},
                        Chain{20, 3, 0.9}}) {
    SCOPED_TRACE(std::to_string(c.size) + " x " + std::to_string(c.points) + ", density " +
                 std::to_string(c.density));
    std::vector<int> start, rows;
    randomPattern(c.size, c.density, rng, &start, &rows);
    Matrix S(sparsePointMatrix(c.points, c.size, start, rows, ctx.get()));
    Matrix D(pointMatrix(c.points, c.size, ctx.get()));
    ASSERT_TRUE(S && D);
    fillBoth(rng, &sparsePointBlocks(S.get()), &pointBlocks(D.get()));
    const int n = c.size * c.points;
    Vector y = newVector(n, ctx.get());
    LinearSolver sparse(sparsePointSolver(y.get(), S.get(), ctx.get()));
    LinearSolver dense(lapackBandSolver(y.get(), D.get(), ctx.get()));
    ASSERT_EQ(SUNLinSolSetup(sparse.get(), S.get()), 0);
    ASSERT_EQ(SUNLinSolSetup(dense.get(), D.get()), 0);

    const int nrhs = 4;
    std::uniform_real_distribution<double> x(-1.0, 1.0);
    std::vector<double> b(static_cast<size_t>(n) * nrhs);
    for (double& v : b) v = x(rng);
    std::vector<double> got = b, expected = b;
    ASSERT_EQ(sparsePointSolveBlock(sparse.get(), S.get(), got.data(), nrhs), 0);
    ASSERT_EQ(lapackBandSolveBlock(dense.get(), D.get(), expected.data(), nrhs), 0);
    EXPECT_LE(relativeWorst(got, expected), 1e-12) << "A X = B";
    got.assign(b.begin(), b.begin() + n);
    expected = got;
    ASSERT_EQ(sparsePointSolveTransposed(sparse.get(), S.get(), got.data()), 0);
    ASSERT_EQ(lapackBandSolveTransposed(dense.get(), D.get(), expected.data()), 0);
    EXPECT_LE(relativeWorst(got, expected), 1e-12) << "A^T x = b";
    Vector bv = newVector(n, ctx.get()), xv = newVector(n, ctx.get());
    std::copy(b.begin(), b.begin() + n, values(bv));
    ASSERT_EQ(SUNLinSolSolve(sparse.get(), S.get(), xv.get(), bv.get(), 0.0), 0);
    expected.assign(b.begin(), b.begin() + n);
    ASSERT_EQ(lapackBandSolveBlock(dense.get(), D.get(), expected.data(), 1), 0);
    EXPECT_LE(relativeWorst(std::vector<double>(values(xv), values(xv) + n), expected), 1e-12)
        << "SUNLinSolSolve";
    // The estimate of the factors' entries bounds what they hold.
    EXPECT_GT(sparsePointFactoredEntries(sparse.get()), 0.0);
    EXPECT_LE(sparsePointFactoredEntries(sparse.get()),
              c.points * SparsePointFactors::factorEntries(c.size, start, rows) + 1e-9);
  }
}

// A singular block fails the setup (KINSOL may retry); a block that is not
// all numbers makes every solve NaN, as the dense point blocks do.
TEST(SparsePointBlocks, SingularAndNotANumber) {
  std::mt19937 rng(3);
  Context ctx = newContext();
  std::vector<int> start, rows;
  randomPattern(5, 0.2, rng, &start, &rows);
  for (const double bad : {0.0, std::nan("")}) {
    SCOPED_TRACE(bad);
    Matrix S(sparsePointMatrix(3, 5, start, rows, ctx.get()));
    Matrix D(pointMatrix(3, 5, ctx.get()));
    SparsePointBlocks& b = sparsePointBlocks(S.get());
    fillBoth(rng, &b, &pointBlocks(D.get()));
    // Point 1's first column: all zeros, or one NaN.
    for (int a = b.start[0]; a < b.start[1]; a++) b.block(1)[a] = std::isnan(bad) ? bad : 0.0;
    b.rankOneV(1)[0] = 0.0;
    Vector y = newVector(15, ctx.get());
    LinearSolver sparse(sparsePointSolver(y.get(), S.get(), ctx.get()));
    const int flag = SUNLinSolSetup(sparse.get(), S.get());
    std::vector<double> x(15, 1.0);
    if (std::isnan(bad)) {
      ASSERT_EQ(flag, 0);
      ASSERT_EQ(sparsePointSolveTransposed(sparse.get(), S.get(), x.data()), 0);
      EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](double v) { return std::isnan(v); }));
    } else {
      EXPECT_EQ(flag, SUNLS_LUFACT_FAIL);
    }
  }
}

}  // namespace
