/*
 * Replaces three entries of a dense matrix's operation table with ones that run over its
 * contiguous data array, and gives each clone the same three.
 */
#include "dense_matrix_ops.h"

#include <cstring>

#include <sunmatrix/sunmatrix_dense.h>

namespace {

// Only B's type is checked: A arrives through its own operation table, which is changed for dense
// matrices alone.
bool sameShape(SUNMatrix A, SUNMatrix B) {
  return SUNMatGetID(B) == SUNMATRIX_DENSE && SUNDenseMatrix_Rows(A) == SUNDenseMatrix_Rows(B) &&
         SUNDenseMatrix_Columns(A) == SUNDenseMatrix_Columns(B);
}

// B = A.
int copyDense(SUNMatrix A, SUNMatrix B) {
  if (!sameShape(A, B)) return SUNMAT_ILL_INPUT;
  memcpy(SUNDenseMatrix_Data(B), SUNDenseMatrix_Data(A),
         sizeof(double) * static_cast<size_t>(SUNDenseMatrix_LData(A)));
  return SUNMAT_SUCCESS;
}

// A = c A + I.
int scaleAddIdentityDense(double c, SUNMatrix A) {
  const sunindextype rows = SUNDenseMatrix_Rows(A);
  const sunindextype cols = SUNDenseMatrix_Columns(A);
  double* a = SUNDenseMatrix_Data(A);
  const sunindextype n = SUNDenseMatrix_LData(A);
  for (sunindextype i = 0; i < n; i++) {
    a[i] *= c;
  }
  // Columns are stored one after another, so entry (j, j) is at j * rows + j: 0, 4 and 8 for a 3 x
  // 3 matrix.
  for (sunindextype j = 0; j < cols && j < rows; j++) {
    a[j * rows + j] += 1.0;
  }
  return SUNMAT_SUCCESS;
}

SUNMatrix cloneDense(SUNMatrix A) {
  SUNMatrix B = SUNDenseMatrix(SUNDenseMatrix_Rows(A), SUNDenseMatrix_Columns(A), A->sunctx);
  if (B != nullptr) useFastDenseOps(B);
  return B;
}

}  // namespace

void useFastDenseOps(SUNMatrix A) {
  if (A == nullptr || SUNMatGetID(A) != SUNMATRIX_DENSE) return;
  A->ops->copy = copyDense;
  A->ops->scaleaddi = scaleAddIdentityDense;
  A->ops->clone = cloneDense;
}
