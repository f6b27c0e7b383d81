// SUNDIALS direct linear solvers over LAPACK's LU factorisations. The dense
// one factors the integration's Newton matrix; the pieces below it are shared
// with the band solver of the boundary value problem (bvp/band_lu_solver.h).
#pragma once

#include <nvector/nvector_serial.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>

// Dense LU (dgetrf/dgetrs) for an n x n SUNDIALS dense matrix; y is a
// template vector of length n. Null when it cannot be created.
SUNLinearSolver lapackDenseSolver(N_Vector y, SUNMatrix A, SUNContext sunctx);

// A direct solver holding n pivots, with SUNDIALS's generic operations set;
// the caller adds getid, setup and solve. Null when it cannot be created.
SUNLinearSolver newLapackSolver(SUNContext sunctx, sunindextype n);

// The solver's pivot array (n entries).
int* lapackPivots(SUNLinearSolver S);

// Records LAPACK's info and maps a factorisation's to a SUNDIALS flag: a
// zero pivot is recoverable for the integrators, an illegal argument is not.
int lapackFactorResult(SUNLinearSolver S, int info);

// Records LAPACK's info and maps a solve's to a SUNDIALS flag.
int lapackSolveResult(SUNLinearSolver S, int info);

// Records LAPACK's info as the solver's last flag and returns it.
int lapackRecord(SUNLinearSolver S, int info);
