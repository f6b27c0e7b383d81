// SUNDIALS direct linear solvers over LAPACK's LU factorisations, for the
// matrices the program already builds: dense (the integration's Newton
// matrix) and band (the boundary value and sensitivity Jacobians). SUNDIALS's
// band matrix with storage upper bandwidth mu + ml is LAPACK's factorisation
// layout, so both factor the SUNDIALS matrix in place.
#pragma once

#include <nvector/nvector_serial.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>

// Dense LU (dgetrf/dgetrs) for an n x n SUNDIALS dense matrix; y is a
// template vector of length n. Null when it cannot be created.
SUNLinearSolver lapackDenseSolver(N_Vector y, SUNMatrix A, SUNContext sunctx);

// Band LU (dgbtrf/dgbtrs) for a SUNDIALS band matrix whose storage upper
// bandwidth is mu + ml. Null when the matrix has too little storage or the
// solver cannot be created.
SUNLinearSolver lapackBandSolver(N_Vector y, SUNMatrix A, SUNContext sunctx);

// With A factored by the band solver's setup: solves A^T x = b in place (x
// holds b on entry). Returns LAPACK's info (0 on success).
int lapackBandSolveTransposed(SUNLinearSolver S, SUNMatrix A, double* x);

// With A factored by the band solver's setup: solves A X = B for nrhs
// right-hand sides stored column after column in B (leading dimension N),
// in place. Returns LAPACK's info (0 on success).
int lapackBandSolveBlock(SUNLinearSolver S, SUNMatrix A, double* B, int nrhs);
