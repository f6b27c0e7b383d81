#include "sparse_rank_one_matrix.h"

#include <algorithm>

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
  // SUNDIALS's copy zeroes B and copies entry by entry; the arrays at once
  // give the same matrix.
  SUNMatrix from = a->sparse, to = b->sparse;
  const sunindextype n = SUNSparseMatrix_NP(from), nnz = SUNSparseMatrix_IndexPointers(from)[n];
  if (SUNSparseMatrix_NP(to) != n || SUNSparseMatrix_Rows(to) != SUNSparseMatrix_Rows(from)) {
    return SUNMAT_ILL_INPUT;
  }
  if (SUNSparseMatrix_NNZ(to) < nnz && SUNSparseMatrix_Reallocate(to, nnz) != SUNMAT_SUCCESS) {
    return SUNMAT_MEM_FAIL;
  }
  std::copy_n(SUNSparseMatrix_IndexPointers(from), n + 1, SUNSparseMatrix_IndexPointers(to));
  std::copy_n(SUNSparseMatrix_IndexValues(from), nnz, SUNSparseMatrix_IndexValues(to));
  std::copy_n(SUNSparseMatrix_Data(from), nnz, SUNSparseMatrix_Data(to));
  return SUNMAT_SUCCESS;
}

// Whether the sparse matrix stores every diagonal entry.
bool storesDiagonal(SUNMatrix S) {
  const sunindextype* start = SUNSparseMatrix_IndexPointers(S);
  const sunindextype* row = SUNSparseMatrix_IndexValues(S);
  for (sunindextype j = 0; j < SUNSparseMatrix_NP(S); j++) {
    if (std::find(row + start[j], row + start[j + 1], j) == row + start[j + 1]) return false;
  }
  return true;
}

// A = s A + I. In place where every diagonal entry is stored (the ignition
// run's Jacobians store them all), as SUNDIALS's own does after looking for
// them, without its calls per entry; else SUNDIALS's, which makes room.
int scaleAddIdentity(double s, SUNMatrix A) {
  SparseRankOneContent* a = content(A);
  a->c *= s;
  SUNMatrix S = a->sparse;
  if (!storesDiagonal(S)) return SUNMatScaleAddI(s, S);
  const sunindextype* start = SUNSparseMatrix_IndexPointers(S);
  const sunindextype* row = SUNSparseMatrix_IndexValues(S);
  double* value = SUNSparseMatrix_Data(S);
  for (sunindextype j = 0; j < SUNSparseMatrix_NP(S); j++) {
    for (sunindextype i = start[j]; i < start[j + 1]; i++) {
      value[i] *= s;
      if (row[i] == j) value[i] += 1.0;
    }
  }
  return SUNMAT_SUCCESS;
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
