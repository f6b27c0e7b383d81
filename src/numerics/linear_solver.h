// The linear solvers of the ignition run's Newton iterations, one interface for
// every kind: a matrix for the Jacobian J of an n-state system, which the
// Jacobian function fills, and CVODE's direct solver of I - gamma J over it.
#pragma once

#include "core/handles.h"

enum class LinearSolverKind {
  dense,   // an n x n dense matrix and LAPACK's LU (dense_lu_solver.h)
  sparse,  // a sparse matrix with a rank-one term and KLU (klu_rank_one_solver.h)
};

struct LinearSystem {
  Matrix J;
  LinearSolver LS;
};

// For the kind, with room for nnz entries in a sparse matrix; y is a template
// vector of length n. Both empty when either cannot be created.
LinearSystem createLinearSystem(LinearSolverKind kind, N_Vector y, long nnz, SUNContext sunctx);
