// The ignition run's sparse linear solver on its own: KLU with the rank-one
// term against a dense LU of the whole matrix, and the Newton matrix's
// operations against SUNDIALS's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include "numerics/klu_rank_one_solver.h"
#include "numerics/sparse_rank_one_matrix.h"

namespace {

// A SUNDIALS context for the test's objects.
struct Context {
  SUNContext ctx = nullptr;
  Context() { EXPECT_EQ(SUNContext_Create(nullptr, &ctx), 0); }
  ~Context() { SUNContext_Free(&ctx); }
};

// J = S + u v^T with S of random entries on a band of half-width `reach`
// (`reach` 0: the diagonal alone) and in the last row, as a reactor's
// temperature row; the Newton matrix I - gamma J formed as CVODE forms it.
void fillNewtonMatrix(SUNMatrix A, int reach, double gamma, std::mt19937* g) {
  std::uniform_real_distribution<double> r(-1.0, 1.0);
  SparseRankOneContent* m = sparseRankOne(A);
  const int n = static_cast<int>(m->u.size());
  SUNSparseMatrix_Reallocate(m->sparse, static_cast<sunindextype>(n) * (2 * reach + 2));
  sunindextype* start = SUNSparseMatrix_IndexPointers(m->sparse);
  sunindextype at = 0;
  for (int j = 0; j < n; j++) {
    start[j] = at;
    for (int i = std::max(0, j - reach); i < n; i++) {
      if (i > j + reach && i != n - 1) continue;
      SUNSparseMatrix_IndexValues(m->sparse)[at] = i;
      SUNSparseMatrix_Data(m->sparse)[at++] = r(*g);
    }
  }
  start[n] = at;
  for (int i = 0; i < n; i++) {
    m->u[i] = r(*g);
    m->v[i] = r(*g);
  }
  m->c = 1.0;
  ASSERT_EQ(SUNMatScaleAddI(-gamma, A), SUNMAT_SUCCESS);
}

// The matrix whole, into a SUNDIALS dense matrix.
void expand(SUNMatrix A, SUNMatrix D) {
  const SparseRankOneContent* m = sparseRankOne(A);
  const int n = static_cast<int>(m->u.size());
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < n; i++) SM_ELEMENT_D(D, i, j) = m->c * m->u[i] * m->v[j];
    const sunindextype* start = SUNSparseMatrix_IndexPointers(m->sparse);
    for (sunindextype at = start[j]; at < start[j + 1]; at++) {
      SM_ELEMENT_D(D, SUNSparseMatrix_IndexValues(m->sparse)[at], j) +=
          SUNSparseMatrix_Data(m->sparse)[at];
    }
  }
}

// A fresh pattern, the same pattern with new values (KLU refactors with its
// pivots), a new Jacobian (new pivots), a wider pattern (analysed afresh) and
// the term alone of a diagonal S: each solve against SUNDIALS's dense LU of
// the whole matrix.
TEST(KluRankOneSolver, SolvesTheWholeMatrix) {
  const int n = 60;
  Context context;
  SUNContext ctx = context.ctx;
  SUNMatrix A = sparseRankOneMatrix(n, 1, ctx), D = SUNDenseMatrix(n, n, ctx);
  std::mt19937 g(5);
  std::uniform_real_distribution<double> r(-1.0, 1.0);
  N_Vector b = N_VNew_Serial(n, ctx), x = N_VNew_Serial(n, ctx), y = N_VNew_Serial(n, ctx);
  SUNLinearSolver klu = kluRankOneSolver(b, A, ctx), dense = SUNLinSol_Dense(b, D, ctx);
  ASSERT_NE(klu, nullptr);
  struct Step {
    int reach;
    double gamma;
    bool newJacobian;
  };
  for (Step s : {Step{2, 0.3, true}, Step{2, 0.7, false}, Step{2, 0.5, true}, Step{5, 0.5, false},
                 Step{0, 2.0, true}}) {
    SCOPED_TRACE("reach " + std::to_string(s.reach) + ", gamma " + std::to_string(s.gamma));
    fillNewtonMatrix(A, s.reach, s.gamma, &g);
    if (s.newJacobian) sparseRankOne(A)->fills++;
    expand(A, D);
    for (int i = 0; i < n; i++) NV_Ith_S(b, i) = r(g);
    ASSERT_EQ(SUNLinSolSetup(klu, A), SUNLS_SUCCESS);
    ASSERT_EQ(SUNLinSolSolve(klu, A, x, b, 0.0), SUNLS_SUCCESS);
    ASSERT_EQ(SUNLinSolSetup(dense, D), SUNLS_SUCCESS);
    ASSERT_EQ(SUNLinSolSolve(dense, D, y, b, 0.0), SUNLS_SUCCESS);
    double largest = 0.0;
    for (int i = 0; i < n; i++) largest = std::max(largest, std::fabs(NV_Ith_S(y, i)));
    for (int i = 0; i < n; i++) EXPECT_NEAR(NV_Ith_S(x, i), NV_Ith_S(y, i), 1e-10 * largest) << i;
  }
  SUNLinSolFree(klu);
  SUNLinSolFree(dense);
  SUNMatDestroy(A);
  SUNMatDestroy(D);
  for (N_Vector v : {b, x, y}) N_VDestroy_Serial(v);
}

// Solves bitwise equal to a fresh solver's: new pivots for a new Jacobian of
// the pattern analysed before (the analysis kept) are those that analysing it
// again gives, and refactoring with the old pivots would round differently.
TEST(KluRankOneSolver, NewPivotsOnTheKeptAnalysisAreAFreshSolversPivots) {
  const int n = 40;
  Context context;
  SUNContext ctx = context.ctx;
  SUNMatrix A = sparseRankOneMatrix(n, 1, ctx);
  std::mt19937 g(11);
  std::uniform_real_distribution<double> r(-1.0, 1.0);
  N_Vector b = N_VNew_Serial(n, ctx), kept = N_VNew_Serial(n, ctx), fresh = N_VNew_Serial(n, ctx);
  for (int i = 0; i < n; i++) NV_Ith_S(b, i) = r(g);
  SUNLinearSolver klu = kluRankOneSolver(b, A, ctx);
  for (double gamma : {0.4, 0.9, 0.6}) {
    fillNewtonMatrix(A, 3, gamma, &g);
    if (gamma == 0.6) {
      // Diagonal entries too small for pivots: the last Jacobian's pivots
      // are not the first one's.
      SUNMatrix S = sparseRankOne(A)->sparse;
      for (int j = 0; j < n; j++) {
        for (sunindextype k = SUNSparseMatrix_IndexPointers(S)[j];
             k < SUNSparseMatrix_IndexPointers(S)[j + 1]; k++) {
          if (SUNSparseMatrix_IndexValues(S)[k] == j) SUNSparseMatrix_Data(S)[k] = 1e-7 * (j + 1);
        }
      }
    }
    sparseRankOne(A)->fills++;
    ASSERT_EQ(SUNLinSolSetup(klu, A), SUNLS_SUCCESS);
  }
  SUNLinearSolver other = kluRankOneSolver(b, A, ctx);
  ASSERT_EQ(SUNLinSolSetup(other, A), SUNLS_SUCCESS);
  ASSERT_EQ(SUNLinSolSolve(klu, A, kept, b, 0.0), SUNLS_SUCCESS);
  ASSERT_EQ(SUNLinSolSolve(other, A, fresh, b, 0.0), SUNLS_SUCCESS);
  for (int i = 0; i < n; i++) EXPECT_EQ(NV_Ith_S(kept, i), NV_Ith_S(fresh, i)) << i;
  SUNLinSolFree(klu);
  SUNLinSolFree(other);
  SUNMatDestroy(A);
  for (N_Vector v : {b, kept, fresh}) N_VDestroy_Serial(v);
}

// The sparse part of a matrix made by sparseRankOneMatrix, as a plain
// SUNDIALS sparse matrix of its own.
SUNMatrix plainCopy(SUNMatrix A) {
  SUNMatrix S = sparseRankOne(A)->sparse;
  SUNMatrix P = SUNSparseMatrix(SUNSparseMatrix_Rows(S), SUNSparseMatrix_Columns(S),
                                SUNSparseMatrix_NNZ(S), CSC_MAT, S->sunctx);
  EXPECT_EQ(SUNMatCopy(S, P), SUNMAT_SUCCESS);
  return P;
}

void expectSameSparse(SUNMatrix got, SUNMatrix want) {
  const sunindextype n = SUNSparseMatrix_NP(want);
  ASSERT_EQ(SUNSparseMatrix_NP(got), n);
  const sunindextype* p = SUNSparseMatrix_IndexPointers(want);
  for (sunindextype j = 0; j <= n; j++) {
    ASSERT_EQ(SUNSparseMatrix_IndexPointers(got)[j], p[j]) << j;
  }
  for (sunindextype k = 0; k < p[n]; k++) {
    EXPECT_EQ(SUNSparseMatrix_IndexValues(got)[k], SUNSparseMatrix_IndexValues(want)[k]) << k;
    EXPECT_EQ(SUNSparseMatrix_Data(got)[k], SUNSparseMatrix_Data(want)[k]) << k;
  }
}

// The Newton matrix's copy and shift, bitwise as SUNDIALS's own sparse
// operations give them: with every diagonal entry stored, and with one
// missing (where room is made for it), the copy into a matrix too small.
TEST(SparseRankOneMatrix, CopyAndShiftAreSundialsOwn) {
  const int n = 30;
  Context context;
  SUNContext ctx = context.ctx;
  std::mt19937 g(3);
  for (bool everyDiagonal : {true, false}) {
    SCOPED_TRACE(everyDiagonal ? "every diagonal entry" : "one diagonal entry missing");
    SUNMatrix A = sparseRankOneMatrix(n, 1, ctx);
    fillNewtonMatrix(A, 2, -1.0, &g);  // the random entries, the identity added
    SparseRankOneContent* m = sparseRankOne(A);
    if (!everyDiagonal) {
      // Column 7 without its row 7 (its first entries are rows 5, 6, 7).
      SUNMatrix S = m->sparse;
      sunindextype* p = SUNSparseMatrix_IndexPointers(S);
      const sunindextype at = p[7] + 2, end = p[n];
      ASSERT_EQ(SUNSparseMatrix_IndexValues(S)[at], 7);
      std::copy(SUNSparseMatrix_IndexValues(S) + at + 1, SUNSparseMatrix_IndexValues(S) + end,
                SUNSparseMatrix_IndexValues(S) + at);
      std::copy(SUNSparseMatrix_Data(S) + at + 1, SUNSparseMatrix_Data(S) + end,
                SUNSparseMatrix_Data(S) + at);
      for (int j = 8; j <= n; j++) p[j]--;
    }
    m->c = 0.75;
    m->fills = 4;
    SUNMatrix want = plainCopy(A);
    ASSERT_EQ(SUNMatScaleAddI_Sparse(-0.3, want), SUNMAT_SUCCESS);
    ASSERT_EQ(SUNMatScaleAddI(-0.3, A), SUNMAT_SUCCESS);
    expectSameSparse(m->sparse, want);
    EXPECT_EQ(m->c, 0.75 * -0.3);

    SUNMatrix B = sparseRankOneMatrix(n, 1, ctx);
    ASSERT_EQ(SUNMatCopy(A, B), SUNMAT_SUCCESS);
    expectSameSparse(sparseRankOne(B)->sparse, want);
    EXPECT_EQ(sparseRankOne(B)->u, m->u);
    EXPECT_EQ(sparseRankOne(B)->v, m->v);
    EXPECT_EQ(sparseRankOne(B)->c, m->c);
    EXPECT_EQ(sparseRankOne(B)->fills, 4);
    for (SUNMatrix M : {A, B, want}) SUNMatDestroy(M);
  }
}

// I - e_0 e_0^T has a regular sparse part and no inverse: a failed
// factorisation, which CVODE answers with a smaller step.
TEST(KluRankOneSolver, SingularWholeMatrixFailsItsSetUp) {
  Context context;
  SUNContext ctx = context.ctx;
  const int n = 4;
  SUNMatrix A = sparseRankOneMatrix(n, n, ctx);
  SparseRankOneContent* m = sparseRankOne(A);
  for (int j = 0; j <= n; j++) SUNSparseMatrix_IndexPointers(m->sparse)[j] = j;
  for (int j = 0; j < n; j++) {
    SUNSparseMatrix_IndexValues(m->sparse)[j] = j;
    SUNSparseMatrix_Data(m->sparse)[j] = 1.0;
  }
  m->u[0] = m->v[0] = 1.0;
  m->c = -1.0;
  N_Vector b = N_VNew_Serial(n, ctx);
  SUNLinearSolver klu = kluRankOneSolver(b, A, ctx);
  EXPECT_EQ(SUNLinSolSetup(klu, A), SUNLS_LUFACT_FAIL);
  m->c = -0.5;
  EXPECT_EQ(SUNLinSolSetup(klu, A), SUNLS_SUCCESS);
  SUNMatrix plain = SUNSparseMatrix(n, n, n, CSC_MAT, ctx);
  EXPECT_EQ(kluRankOneSolver(b, plain, ctx), nullptr);
  SUNLinSolFree(klu);
  SUNMatDestroy(A);
  SUNMatDestroy(plain);
  N_VDestroy_Serial(b);
}

}  // namespace
