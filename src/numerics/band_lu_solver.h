// A SUNDIALS direct linear solver over LAPACK's band LU (dgbtrf/dgbtrs), for
// the boundary value and sensitivity Jacobians; the routines come from
// band_lapack.h (OpenBLAS when installed, else the reference ones). SUNDIALS's band matrix with
// storage upper bandwidth mu + ml is LAPACK's factorisation layout, so the
// SUNDIALS matrix is factored in place; the factor also gives transposed and
// many-right-hand-side solves, which SUNDIALS's band solver does not.
#pragma once

#include <nvector/nvector_serial.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>

#include "numerics/band_lapack.h"

// Null when the matrix has too little storage or the solver cannot be
// created (or its pivots allocated). A point matrix (point_matrix.h) is factored point by point in its
// own storage. With pointSize > 0, a matrix of that point structure (and equal
// half-bandwidths) is factored point by point instead (point_blocks.h), with
// the same solves.
SUNLinearSolver lapackBandSolver(N_Vector y, SUNMatrix A, SUNContext sunctx,
                                 const BandLapack& routines = bandLapack(), int pointSize = 0);

// Whether the last setup factored point by point.
bool lapackBandSolverByPoints(SUNLinearSolver S);

// With A factored by the solver's setup: solves A^T x = b in place (x holds
// b on entry). Returns LAPACK's info (0 on success).
int lapackBandSolveTransposed(SUNLinearSolver S, SUNMatrix A, double* x);

// With A factored by the solver's setup: solves A X = B for nrhs right-hand
// sides stored column after column in B (leading dimension N), in place.
// Returns LAPACK's info (0 on success).
int lapackBandSolveBlock(SUNLinearSolver S, SUNMatrix A, double* B, int nrhs);
