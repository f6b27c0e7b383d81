// The Jacobian of residueKS as sparse point blocks (numerics/sparse_point_blocks.h),
// from the reactor rates' derivatives at every point (reactor/reactor_jacobian.h):
//   D_h = I / dx_h - tau_h d rates / d (T, Y)   (its rank-one term -tau_h u v^T),
// the tau column -d (tau rates) / d tau and the tau row (the next tau, or at
// the last point the end condition T = Tlast), B_h = -I / dx_h and u_h = 1.
#pragma once

#include <vector>

#include <nvector/nvector_serial.h>
#include <sundials/sundials_matrix.h>

#include "cantera/numerics/eigen_sparse.h"

struct UserData;

// How the derivatives the rate terms leave to differences are taken: those in
// T (and, under an imposed history, in tau) by a forward difference, as in
// KINSOL's Newton matrix, or by a central one, for the matrix the S_k are
// solved with (the derivative to about 1e-10 instead of 1e-8).
enum class BlockDifferences { forward, central };

// The pattern of a block for the species pattern of the rate terms: the
// temperature's and tau's columns and the temperature's row whole, the
// diagonal, and Cantera's d wdot / d C shifted to the mass fractions.
void sparseBlockPattern(int nsp, const Eigen::SparseMatrix<double>& species,
                        std::vector<int>* start, std::vector<int>* rows);

// Fills J, a sparse point matrix of the grid's points, at u. Returns 0, -1
// after a CanteraError (printed as residueKS prints it) or when a point's
// rate terms have an entry outside the matrix's pattern (said so), or -2
// when the kinetics has no analytic derivatives (nothing printed).
int fillSparseResidueJacobian(UserData* data, N_Vector u, SUNMatrix J, BlockDifferences how);
