#include "sparse_point_matrix.h"

#include <algorithm>
#include <new>

namespace {

SparsePointBlocks* content(SUNMatrix A) { return static_cast<SparsePointBlocks*>(A->content); }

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

void destroy(SUNMatrix A) {
  if (A == nullptr) return;
  delete content(A);
  A->content = nullptr;
  SUNMatFreeEmpty(A);
}

SUNMatrix clone(SUNMatrix A) {
  const SparsePointBlocks* b = content(A);
  return sparsePointMatrix(b->points, b->size, b->start, b->rows, A->sunctx);
}

int copy(SUNMatrix A, SUNMatrix B) {
  if (!isSparsePointMatrix(B)) return SUNMAT_ILL_INPUT;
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
  SUNMatrix A = SUNMatNewEmpty(sunctx);
  if (A == nullptr) return nullptr;
  auto* b = new (std::nothrow) SparsePointBlocks;
  bool shaped = false;
  try {
    shaped = b != nullptr && shapeSparsePointBlocks(points, size, start, rows, b);
  } catch (const std::bad_alloc&) {
  }
  if (!shaped) {
    delete b;
    SUNMatFreeEmpty(A);
    return nullptr;
  }
  A->content = b;
  A->ops->getid = sparsePointId;
  A->ops->clone = clone;
  A->ops->destroy = destroy;
  A->ops->zero = zero;
  A->ops->copy = copy;
  A->ops->space = space;
  return A;
}

bool isSparsePointMatrix(SUNMatrix A) {
  return A != nullptr && A->ops != nullptr && A->ops->getid == sparsePointId;
}

SparsePointBlocks& sparsePointBlocks(SUNMatrix A) { return *content(A); }
