#include "sparse_rank_one_matrix.h"

#include <sunmatrix/sunmatrix_sparse.h>

namespace {

SparseRankOneContent* content(SUNMatrix A) {
  return static_cast<SparseRankOneContent*>(A->content);
}

SUNMatrix_ID customId(SUNMatrix) { return SUNMATRIX_CUSTOM; }

void destroy(SUNMatrix A) {
  if (A == nullptr) return;
  if (A->content != nullptr) {
    SUNMatDestroy(content(A)->sparse);
    delete content(A);
    A->content = nullptr;
  }
  SUNMatFreeEmpty(A);
}

SUNMatrix clone(SUNMatrix A) {
  return sparseRankOneMatrix(SUNSparseMatrix_Rows(content(A)->sparse),
                             SUNSparseMatrix_NNZ(content(A)->sparse), A->sunctx);
}

int zero(SUNMatrix A) {
  SparseRankOneContent* a = content(A);
  a->u.assign(a->u.size(), 0.0);
  a->v.assign(a->v.size(), 0.0);
  a->c = 1.0;
  return SUNMatZero(a->sparse);
}

// B = A.
int copy(SUNMatrix A, SUNMatrix B) {
  SparseRankOneContent *a = content(A), *b = sparseRankOne(B);
  if (b == nullptr || b->u.size() != a->u.size()) return SUNMAT_ILL_INPUT;
  b->u = a->u;
  b->v = a->v;
  b->c = a->c;
  b->fills = a->fills;
  return SUNMatCopy(a->sparse, b->sparse);
}

// A = s A + I.
int scaleAddIdentity(double s, SUNMatrix A) {
  content(A)->c *= s;
  return SUNMatScaleAddI(s, content(A)->sparse);
}

}  // namespace

SUNMatrix sparseRankOneMatrix(sunindextype n, sunindextype nnz, SUNContext sunctx) {
  SUNMatrix sparse = SUNSparseMatrix(n, n, nnz, CSC_MAT, sunctx);
  if (sparse == nullptr) return nullptr;
  SUNMatrix A = SUNMatNewEmpty(sunctx);
  if (A == nullptr) {
    SUNMatDestroy(sparse);
    return nullptr;
  }
  auto* c = new SparseRankOneContent;
  c->sparse = sparse;
  c->u.assign(n, 0.0);
  c->v.assign(n, 0.0);
  A->content = c;
  // The operations a direct solver's Newton matrix needs, in SUNDIALS's order:
  // getid, clone, destroy, zero, copy, scaleadd, scaleaddi, matvecsetup,
  // matvec, space.
  *A->ops = {customId,         clone,   destroy, zero,   copy, nullptr,
             scaleAddIdentity, nullptr, nullptr, nullptr};
  return A;
}

SparseRankOneContent* sparseRankOne(SUNMatrix A) {
  if (A == nullptr || A->ops->getid != customId) return nullptr;
  return content(A);
}
