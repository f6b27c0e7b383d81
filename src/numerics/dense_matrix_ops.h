// CVODE refreshes its Newton matrix M = I - gamma J at every linear-solver
// set-up by copying the saved Jacobian and adding the identity: operations
// that the SUNDIALS build does element by element through index macros, at
// a cost comparable to the LU itself. These replace them on a SUNDIALS dense
// matrix (and on its clones, which CVODE uses to save the Jacobian) with
// whole-array copies and one scaling pass; the results are the same values.
#pragma once

#include <sundials/sundials_matrix.h>

// Installs the fast copy, scale-add-identity and clone operations on A.
void useFastDenseOps(SUNMatrix A);
