/*
 * Wraps PointBlocks as a SUNDIALS custom matrix and sends entries given by global row and column
 * to their place in it. A fill asks matrixFill how far a column reaches, then calls set for its
 * entries; the same calls write to a SUNDIALS band matrix if it was given one. The blocks are
 * factored in the matrix's own storage, so a factorisation overwrites the values and they must be
 * filled again before the next.
 */
#include "point_matrix.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <sunmatrix/sunmatrix_band.h>

#include "numerics/custom_matrix.h"

namespace {

// blocks.lu points into storage, so storage must not be reallocated without setting lu again.
struct PointMatrixContent {
  std::vector<double> storage;
  PointBlocks blocks;
  double dropped = 0.0;
};

PointMatrixContent* content(SUNMatrix A) { return static_cast<PointMatrixContent*>(A->content); }

SUNMatrix_ID pointId(SUNMatrix) { return SUNMATRIX_CUSTOM; }

int zero(SUNMatrix A) {
  PointMatrixContent* c = content(A);
  std::fill(c->storage.begin(), c->storage.end(), 0.0);
  std::fill(c->blocks.below.begin(), c->blocks.below.end(), 0.0);
  std::fill(c->blocks.above.begin(), c->blocks.above.end(), 0.0);
  c->dropped = 0.0;
  return SUNMAT_SUCCESS;
}

int space(SUNMatrix A, long* lenrw, long* leniw) {
  const PointMatrixContent* c = content(A);
  *lenrw = static_cast<long>(c->storage.size() + c->blocks.below.size() + c->blocks.above.size());
  *leniw = static_cast<long>(c->blocks.pivots.size());
  return SUNMAT_SUCCESS;
}

// Only the shape is taken over; the values start at zero.
SUNMatrix clone(SUNMatrix A) {
  const PointBlocks& b = content(A)->blocks;
  return pointMatrix(b.points, b.size, A->sunctx);
}

int copy(SUNMatrix A, SUNMatrix B) {
  if (!isPointMatrix(B)) return SUNMAT_ILL_INPUT;
  PointMatrixContent* from = content(A);
  PointMatrixContent* to = content(B);
  if (from->storage.size() != to->storage.size()) return SUNMAT_ILL_INPUT;
  // A vector assigned from one of equal size keeps its buffer, so lu in the target stays valid.
  // Pivots and flags are not copied: copy before factoring, and factor B for itself.
  to->storage = from->storage;
  to->blocks.below = from->blocks.below;
  to->blocks.above = from->blocks.above;
  to->dropped = from->dropped;
  return SUNMAT_SUCCESS;
}

}  // namespace

// Each value takes size doubles in its block, one in below and one pivot. For 2 points of 3
// values, with 8-byte doubles and 4-byte ints, that is 6 * (4 * 8 + 4) + 2 * 8 = 232 bytes.
double pointMatrixBytes(int points, int size) {
  const double values = static_cast<double>(points) * size;
  return values * ((size + 1) * sizeof(double) + sizeof(int)) + points * sizeof(double);
}

SUNMatrix pointMatrix(int points, int size, SUNContext sunctx) {
  auto shape = [&](PointMatrixContent* c) {
    c->storage.assign(static_cast<size_t>(points) * size * size, 0.0);
    c->blocks.points = points;
    c->blocks.size = size;
    c->blocks.lu = c->storage.data();
    c->blocks.pivots.assign(static_cast<size_t>(points) * size, 0);
    c->blocks.below.assign(static_cast<size_t>(points) * size, 0.0);
    c->blocks.above.assign(points, 0.0);
    return true;
  };
  return newCustomMatrix<PointMatrixContent>(
      sunctx, shape, {pointId, clone, destroyCustomMatrix<PointMatrixContent>, zero, copy, space});
}

bool isPointMatrix(SUNMatrix A) {
  // Custom matrices share one SUNDIALS id, so the address of pointId is what tells this kind
  // apart.
  return A != nullptr && A->ops != nullptr && A->ops->getid == pointId;
}

PointBlocks& pointBlocks(SUNMatrix A) { return content(A)->blocks; }

double pointMatrixDropped(SUNMatrix A) { return content(A)->dropped; }

void MatrixFill::set(long i, long j, double value) const {
  if (!isPointMatrix(A)) {
    // SM_ELEMENT_B checks no bounds: i must lie within the bandwidths around j.
    SM_ELEMENT_B(A, i, j) = value;
    return;
  }
  PointMatrixContent* c = content(A);
  PointBlocks& b = c->blocks;
  const long s = b.size, last = s - 1;
  // With size 3, entry (4, 1) has p = 1, q = 0, r = col = 1 and goes to below[4]; (5, 8) has p =
  // 1, q = 2, r = col = 2 and goes to above[1]; (5, 2) couples a last value to the point before,
  // has no place and, if finite, is dropped.
  const long p = i / s, q = j / s, r = i % s, col = j % s;
  if (p == q) {
    b.factor(static_cast<int>(p))[r + col * s] = value;
  } else if (p == q + 1 && r == col && r < last) {
    b.below[p * s + r] = value;
  } else if (p + 1 == q && r == last && col == last) {
    b.above[p] = value;
  } else if (!std::isfinite(value)) {
    // Not a number has no place either; the factors then give NaN, as a band LU would.
    b.factor(static_cast<int>(p))[0] = value;
  } else {
    // Zero by the residual's structure; what a difference leaves there is
    // the rounding of two evaluations of the same residual.
    c->dropped = std::max(c->dropped, std::fabs(value));
  }
}

MatrixFill matrixFill(SUNMatrix A) {
  if (isPointMatrix(A)) {
    const PointBlocks& b = pointBlocks(A);
    const long n = static_cast<long>(b.points) * b.size;
    // Both couplings join the same position in neighbouring points, exactly size apart; within a
    // block the distance is at most size - 1.
    return {A, n, b.size, b.size};
  }
  return {A, static_cast<long>(SUNBandMatrix_Columns(A)),
          static_cast<long>(SUNBandMatrix_UpperBandwidth(A)),
          static_cast<long>(SUNBandMatrix_LowerBandwidth(A))};
}
