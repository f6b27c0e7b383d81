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

TEST(PointBlocks, SolvesAsTheBandLuDoes) {
  std::mt19937 rng(7);
  Context ctx = [] {
    SUNContext c = nullptr;
    SUNContext_Create(nullptr, &c);
    return Context(c);
  }();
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

}  // namespace
