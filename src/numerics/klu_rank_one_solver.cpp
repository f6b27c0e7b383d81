#include "klu_rank_one_solver.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <sunlinsol/sunlinsol_klu.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include "numerics/lu_solver_shell.h"
#include "numerics/sparse_rank_one_matrix.h"

namespace {

struct KluRankOne : LuContent {
  SUNLinearSolver klu = nullptr;
  N_Vector w = nullptr;  // S^-1 (c u)
  double denominator = 1.0;
  // The pattern KLU analysed, and the Jacobian it last chose pivots for.
  std::vector<sunindextype> columns, rows;
  long pivoted = -1;
  ~KluRankOne() override {
    SUNLinSolFree(klu);
    if (w != nullptr) N_VDestroy(w);
  }
};

KluRankOne* content(SUNLinearSolver S) { return static_cast<KluRankOne*>(S->content); }

double dot(const std::vector<double>& a, const double* b) {
  double s = 0.0;
  for (size_t i = 0; i < a.size(); i++) s += a[i] * b[i];
  return s;
}

// KLU refactors with the pivots of its first factorisation, which holds only
// for the pattern it analysed.
bool samePattern(KluRankOne* k, SUNMatrix sparse) {
  const sunindextype n = SUNSparseMatrix_NP(sparse);
  const sunindextype* p = SUNSparseMatrix_IndexPointers(sparse);
  const sunindextype* r = SUNSparseMatrix_IndexValues(sparse);
  if (static_cast<sunindextype>(k->columns.size()) != n + 1 ||
      !std::equal(p, p + n + 1, k->columns.begin()) || !std::equal(r, r + p[n], k->rows.begin())) {
    k->columns.assign(p, p + n + 1);
    k->rows.assign(r, r + p[n]);
    return false;
  }
  return true;
}

// KLU's factorisation with new pivots on the symbolic analysis it keeps:
// the ordering depends on the pattern alone, so this is the factorisation
// SUNDIALS's first set-up would make after analysing the same pattern again
// (a fifth of KLU's time on nDodecane_Reitz.yaml). False, with nothing
// factored, when KLU has no analysis or the factorisation fails, for
// SUNDIALS's own set-up to redo and report.
bool pivotAfresh(KluRankOne* k, SUNMatrix S) {
  auto* klu = static_cast<SUNLinearSolverContent_KLU>(k->klu->content);
  if (klu->symbolic == nullptr) return false;
  if (klu->numeric != nullptr) sun_klu_free_numeric(&klu->numeric, &klu->common);
  klu->numeric = sun_klu_factor(SUNSparseMatrix_IndexPointers(S), SUNSparseMatrix_IndexValues(S),
                                SUNSparseMatrix_Data(S), klu->symbolic, &klu->common);
  if (klu->numeric == nullptr) return false;
  klu->first_factorize = 0;
  klu->last_flag = SUNLS_SUCCESS;
  return true;
}

// S factored with new pivots (KLU's analysis again, and its factorisation),
// or, for the Jacobian the pivots were chosen for, refactored with them.
// SUNDIALS's own set-up refactors and factors again when KLU's estimate of
// the condition falls below a fixed bound, which the Newton matrices of
// reactors, their rows in K and in mass fractions apart, do at most set-ups:
// n-heptane took 263 factorisations and condition estimates on top of 599
// refactorisations, and 11 % more instructions than a factorisation per
// Jacobian (as many steps within 10 %).
int factor(KluRankOne* k, SparseRankOneContent* m) {
  SUNMatrix S = m->sparse;
  const bool analysed = samePattern(k, S);
  if (!analysed || k->pivoted != m->fills || !SUNLinSol_KLUGetNumeric(k->klu)) {
    k->pivoted = m->fills;
    if (analysed && pivotAfresh(k, S)) return SUNLS_SUCCESS;
    SUNLinSol_KLUReInit(k->klu, S, SUNSparseMatrix_NNZ(S), SUNKLU_REINIT_PARTIAL);
    return SUNLinSolSetup(k->klu, S);
  }
  if (sun_klu_refactor(SUNSparseMatrix_IndexPointers(S), SUNSparseMatrix_IndexValues(S),
                       SUNSparseMatrix_Data(S), SUNLinSol_KLUGetSymbolic(k->klu),
                       SUNLinSol_KLUGetNumeric(k->klu), SUNLinSol_KLUGetCommon(k->klu))) {
    return SUNLS_SUCCESS;
  }
  // A zero pivot on the old ones: new pivots.
  k->pivoted = -1;
  return factor(k, m);
}

int setup(SUNLinearSolver S, SUNMatrix A) {
  KluRankOne* k = content(S);
  SparseRankOneContent* m = sparseRankOne(A);
  if (m == nullptr) return k->lastFlag = SUNLS_ILL_INPUT;
  int flag = factor(k, m);
  if (flag != SUNLS_SUCCESS) return k->lastFlag = flag;
  double* w = N_VGetArrayPointer(k->w);
  for (size_t i = 0; i < m->u.size(); i++) w[i] = m->c * m->u[i];
  k->denominator = 1.0;
  if (m->c != 0.0) {
    flag = SUNLinSolSolve(k->klu, m->sparse, k->w, k->w, 0.0);
    if (flag != SUNLS_SUCCESS) return k->lastFlag = flag;
    k->denominator = 1.0 + dot(m->v, w);
  }
  // M singular: as for a zero pivot, CVODE retries with a smaller step.
  if (!std::isfinite(k->denominator) || k->denominator == 0.0) {
    return k->lastFlag = SUNLS_LUFACT_FAIL;
  }
  return k->lastFlag = SUNLS_SUCCESS;
}

int solve(SUNLinearSolver S, SUNMatrix A, N_Vector x, N_Vector b, realtype tol) {
  KluRankOne* k = content(S);
  SparseRankOneContent* m = sparseRankOne(A);
  int flag = SUNLinSolSolve(k->klu, m->sparse, x, b, tol);
  if (flag != SUNLS_SUCCESS) return k->lastFlag = flag;
  if (m->c != 0.0)
    N_VLinearSum(1.0, x, -dot(m->v, N_VGetArrayPointer(x)) / k->denominator, k->w, x);
  return k->lastFlag = SUNLS_SUCCESS;
}

}  // namespace

SUNLinearSolver kluRankOneSolver(N_Vector y, SUNMatrix A, SUNContext sunctx) {
  SparseRankOneContent* m = sparseRankOne(A);
  if (y == nullptr || m == nullptr || N_VGetLength(y) != SUNSparseMatrix_Rows(m->sparse)) {
    return nullptr;
  }
  auto* k = new KluRankOne;
  k->klu = SUNLinSol_KLU(y, m->sparse, sunctx);
  k->w = N_VClone(y);
  if (k->klu == nullptr || k->w == nullptr) {
    delete k;
    return nullptr;
  }
  // AMD: the orderings' least fill-in on reactor Jacobians, whose patterns are
  // nearly symmetric (n-heptane: the run in half the time of COLAMD's).
  SUNLinSol_KLUSetOrdering(k->klu, 0);
  return luSolverShell(sunctx, k, setup, solve);
}
