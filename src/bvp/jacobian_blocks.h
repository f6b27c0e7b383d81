// How the boundary value and sensitivity Jacobians are held: as dense point
// blocks filled by differences (numerics/point_matrix.h), or, for a large
// mechanism, as sparse point blocks from the rate derivatives
// (numerics/sparse_point_matrix.h, bvp/sparse_residue_jacobian.h).
//
// With sparse blocks KINSOL's Newton matrix leaves out the third-body
// concentrations' share of the rates (Cantera's skip-third-bodies, as the
// ignition run's sparse Jacobian does): the colliders' columns would reach
// every three-body reaction's species, and Newton's solution depends on the
// residual alone (measured on n-heptane: 11 iterations instead of 10, the
// solve in half the time). The matrix the S_k are solved with is exact: the
// third bodies and falloff in, the differences central.
#pragma once

#include <nvector/nvector_serial.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>

#include "core/handles.h"
#include "reactor/ignition_jacobian.h"

struct UserData;
struct BlockPattern;

// With --linear-solver auto, mechanisms of at least this many species hold
// their blocks sparse: the ignition run's threshold, so that one option and
// one size choose both. Measured (bench/sparse_blocks.py, in
// bench/README.md): the sparse blocks are already faster below it, and
// those mechanisms keep the dense blocks' results to the last bit.
constexpr int sparseBlocksFromSpecies = sparseFromSpecies;

// Which of the two Jacobians.
enum class BlockUse { newton, sensitivities };

// Whether the blocks are sparse: asked for (--linear-solver sparse, or auto
// from sparseBlocksFromSpecies) and the kinetics has rate derivatives. The
// first call for a sparse choice finds both patterns (at the initial state:
// Cantera's d wdot / d C has the pattern of the stoichiometry) and keeps
// them in the record's blockPatterns; a kinetics without derivatives marks the
// record's rateDerivativesUnavailable and takes the dense blocks.
bool sparseBlocks(UserData* data);

// The pattern of the use's sparse blocks, once sparseBlocks said so.
const BlockPattern& blockPattern(const UserData* data, BlockUse use);

// Bytes of the Jacobian's matrix and factors for a grid of `points` points.
double jacobianBlocksBytes(UserData* data, int points, BlockUse use);

// KINSOL's matrix and its linear solver, for the grid's points and u's size;
// both empty when either cannot be created.
struct JacobianBlocks {
  Matrix J;
  LinearSolver LS;
};
JacobianBlocks createNewtonBlocks(UserData* data, N_Vector u);

// KINSOL's Jacobian function (KINLsJacFn) for either kind of matrix.
int boundaryValueJacobian(N_Vector u, N_Vector fu, SUNMatrix J, void* user_data, N_Vector tmp1,
                          N_Vector tmp2);
