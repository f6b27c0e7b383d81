// The transposed and many-right-hand-side solves of a factored boundary
// value Jacobian, whichever way it is held: band or dense point blocks
// (band_lu_solver.h) or sparse point blocks (sparse_point_solver.h).
#pragma once

#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>

// A^T x = b in place. Returns 0, or LAPACK's info.
int jacobianSolveTransposed(SUNLinearSolver S, SUNMatrix A, double* x);

// A X = B for nrhs columns of A's size, in place. Returns 0, or LAPACK's info.
int jacobianSolveBlock(SUNLinearSolver S, SUNMatrix A, double* B, int nrhs);
