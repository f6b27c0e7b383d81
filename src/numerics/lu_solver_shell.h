// What the integration's dense LU and KLU and the boundary value band LU
// share as SUNDIALS direct linear solvers: the pivots (none of KLU's), the
// last flag, and every operation but the factorisation and the solve.
#pragma once

#include <vector>

#include <sundials/sundials_linearsolver.h>

struct LuContent {
  std::vector<int> pivots;
  sunindextype lastFlag = 0;
  SUNLinearSolver_ID id = SUNLINEARSOLVER_CUSTOM;
  virtual ~LuContent() = default;
};

// A direct solver owning `content` (deleted by its free), with `setup` and
// `solve` as the only operations of its own. Null (content deleted) when
// SUNDIALS cannot create it.
SUNLinearSolver luSolverShell(SUNContext sunctx, LuContent* content,
                              int (*setup)(SUNLinearSolver, SUNMatrix),
                              int (*solve)(SUNLinearSolver, SUNMatrix, N_Vector, N_Vector,
                                           realtype));
