/*
 * Wraps SparsePointBlocks as a custom SUNDIALS matrix, so that SUNDIALS's generic matrix calls
 * reach the functions here through an operation table. A solver gets at the blocks behind the
 * handle with sparsePointBlocks, which does not check the type, so isSparsePointMatrix has to come
 * first for a matrix of unknown kind.
 */
#include "sparse_point_matrix.h"

#include <algorithm>
#include <new>

#include "numerics/custom_matrix.h"

namespace {

SparsePointBlocks* content(SUNMatrix A) { return static_cast<SparsePointBlocks*>(A->content); }

// Other custom matrices return SUNMATRIX_CUSTOM too, so isSparsePointMatrix compares the address
// of this function, not its result.
SUNMatrix_ID sparsePointId(SUNMatrix) { return SUNMATRIX_CUSTOM; }

int zero(SUNMatrix A) {
  SparsePointBlocks* b = content(A);
  for (std::vector<double>* v : {&b->values, &b->u, &b->v, &b->below, &b->above}) {
    std::fill(v->begin(), v->end(), 0.0);
  }
  return SUNMAT_SUCCESS;
}

int space(SUNMatrix A, long* lenrw, long* leniw) {
  const SparsePointBlocks* b = content(A);
  *lenrw = static_cast<long>(b->values.size() + b->u.size() + b->v.size() + b->below.size() +
                             b->above.size());
  *leniw = static_cast<long>(b->start.size() + b->rows.size());
  return SUNMAT_SUCCESS;
}

SUNMatrix clone(SUNMatrix A) {
  const SparsePointBlocks* b = content(A);
  // Only the shape is passed on: the clone starts at zero whatever A's values are.
  return sparsePointMatrix(b->points, b->size, b->start, b->rows, A->sunctx);
}

int copy(SUNMatrix A, SUNMatrix B) {
  if (!isSparsePointMatrix(B)) return SUNMAT_ILL_INPUT;
  // Assigning the blocks may allocate, and the exception must not unwind into SUNDIALS's C code,
  // so it becomes a flag.
  try {
    *content(B) = *content(A);
  } catch (const std::bad_alloc&) {
    return SUNMAT_MEM_FAIL;
  }
  return SUNMAT_SUCCESS;
}

}  // namespace

SUNMatrix sparsePointMatrix(int points, int size, const std::vector<int>& start,
                            const std::vector<int>& rows, SUNContext sunctx) {
  auto shape = [&](SparsePointBlocks* b) {
    return shapeSparsePointBlocks(points, size, start, rows, b);
  };
  return newCustomMatrix<SparsePointBlocks>(
      sunctx, shape,
      {sparsePointId, clone, destroyCustomMatrix<SparsePointBlocks>, zero, copy, space});
}

bool isSparsePointMatrix(SUNMatrix A) {
  return A != nullptr && A->ops != nullptr && A->ops->getid == sparsePointId;
}

SparsePointBlocks& sparsePointBlocks(SUNMatrix A) { return *content(A); }
