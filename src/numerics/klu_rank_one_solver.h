// A SUNDIALS direct linear solver for M = S + c u v^T (sparse_rank_one_matrix.h):
// SUNDIALS's KLU (SuiteSparse's sparse LU) factors S, and the Sherman-Morrison
// formula adds the rank-one term,
//   M^-1 b = S^-1 b - w (v . S^-1 b) / (1 + v . w),  w = S^-1 (c u),
// at the cost of one more solve with S per factorisation. KLU chooses its
// pivots afresh for each new Jacobian (the matrix's count of fills; a new
// pattern is analysed again) and refactors with them while CVODE only
// rescales it.
#pragma once

#include <nvector/nvector_serial.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>

// For an n x n matrix made by sparseRankOneMatrix; y is a template vector of
// length n. Null when it cannot be created.
SUNLinearSolver kluRankOneSolver(N_Vector y, SUNMatrix A, SUNContext sunctx);
