/*
 * Builds a SUNDIALS direct solver around a caller's setup and solve, filling in the operations
 * that do not depend on the factorisation. These share one LuContent, reached through the solver's
 * content pointer and owned by the shell from the call of luSolverShell until free deletes it.
 */
#include "lu_solver_shell.h"

namespace {

// A void* must be cast back to the type that went in: the content is stored as an LuContent*, so a
// derived content is reached by casting this result further.
LuContent* content(SUNLinearSolver S) { return static_cast<LuContent*>(S->content); }

SUNLinearSolver_Type directType(SUNLinearSolver) { return SUNLINEARSOLVER_DIRECT; }
SUNLinearSolver_ID solverId(SUNLinearSolver S) { return content(S)->id; }

int initialize(SUNLinearSolver S) {
  content(S)->lastFlag = SUNLS_SUCCESS;
  return SUNLS_SUCCESS;
}

sunindextype lastFlag(SUNLinearSolver S) { return content(S)->lastFlag; }

// The pivots, as SUNDIALS's own dense and band solvers count them.
int space(SUNLinearSolver S, long* lenrw, long* leniw) {
  *lenrw = 0;
  *leniw = 2 + static_cast<long>(content(S)->pivots.size());
  return SUNLS_SUCCESS;
}

int freeSolver(SUNLinearSolver S) {
  if (S == nullptr) return SUNLS_SUCCESS;
  // The virtual destructor makes this delete a derived content whole.
  delete content(S);
  S->content = nullptr;
  SUNLinSolFreeEmpty(S);
  return SUNLS_SUCCESS;
}

}  // namespace

SUNLinearSolver luSolverShell(SUNContext sunctx, LuContent* content,
                              int (*setup)(SUNLinearSolver, SUNMatrix),
                              int (*solve)(SUNLinearSolver, SUNMatrix, N_Vector, N_Vector,
                                           realtype)) {
  SUNLinearSolver S = SUNLinSolNewEmpty(sunctx);
  if (S == nullptr) {
    delete content;
    return nullptr;
  }
  S->content = content;
  S->ops->gettype = directType;
  S->ops->getid = solverId;
  S->ops->initialize = initialize;
  S->ops->setup = setup;
  S->ops->solve = solve;
  S->ops->lastflag = lastFlag;
  S->ops->space = space;
  S->ops->free = freeSolver;
  return S;
}
