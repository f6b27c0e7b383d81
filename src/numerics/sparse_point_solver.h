// A SUNDIALS direct linear solver over a sparse point matrix
// (sparse_point_matrix.h): its setup factors the blocks point by point
// (sparse_point_blocks.h), and the factors also solve with the transpose and
// with blocks of right-hand sides.
#pragma once

#include <nvector/nvector_serial.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>

// For a sparse point matrix A; y a template vector of A's size. Null when it
// cannot be created. With keepPivots, each setup after the first refactors
// with the pivots of the last (SparsePointFactors::keepPivots).
SUNLinearSolver sparsePointSolver(N_Vector y, SUNMatrix A, SUNContext sunctx,
                                  bool keepPivots = false);

// With A factored by the solver's setup: A^T x = b in place (x holds b).
// Returns 0.
int sparsePointSolveTransposed(SUNLinearSolver S, SUNMatrix A, double* x);

// With A factored by the solver's setup: A X = B for nrhs right-hand sides
// stored column after column in B (leading dimension A's size), in place.
// Returns 0.
int sparsePointSolveBlock(SUNLinearSolver S, SUNMatrix A, double* B, int nrhs);

// The entries of the last setup's factors, over every point, and the bytes
// KLU holds for them.
double sparsePointFactoredEntries(SUNLinearSolver S);
double sparsePointFactorBytes(SUNLinearSolver S);
