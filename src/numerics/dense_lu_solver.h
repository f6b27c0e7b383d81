// A SUNDIALS direct linear solver for the integration's Newton matrix over
// LAPACK's LU (dgetrf/dgetrs), factoring the matrix in place. It gives the
// integration the same steps as SUNDIALS's own dense solver (the same
// pivots, and in every case compared the same rounding, to the last bit), where
// a blocked LU of another library would move the steps, and with them the
// ignition delay, by 1e-5 relative and more (measured with Eigen's and
// OpenBLAS's).
#pragma once

#include <nvector/nvector_serial.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>

#include "numerics/band_lapack.h"

// For an n x n SUNDIALS dense matrix; y is a template vector of length n.
// Null when it cannot be created.
SUNLinearSolver denseLuSolver(N_Vector y, SUNMatrix A, SUNContext sunctx);

// The same over the dense LU of `lapack` (bandLapack(): OpenBLAS's blocked
// LU where it is installed), for Newton systems whose rounding may move, as
// the adjoint's backward one, which is not held to the integration's steps.
SUNLinearSolver denseLuSolver(N_Vector y, SUNMatrix A, SUNContext sunctx, const BandLapack& lapack);
