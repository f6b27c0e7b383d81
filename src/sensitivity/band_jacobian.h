// The sensitivity phase's work objects and the factored band Jacobian of the
// boundary value residual at the converged solution.
#pragma once

#include <nvector/nvector_serial.h>

#include "core/handles.h"

struct UserData;

struct SensitivityWork {
  Matrix sensJac;
  Vector F0;
  Vector Ftemp;
  Vector utemp;
  Vector scale;
  LinearSolver sensLS;

  bool complete() const { return sensJac && F0 && Ftemp && utemp && scale && sensLS; }
};

// How the Jacobian is held: as its point blocks (numerics/point_matrix.h),
// as a band matrix of half-bandwidth nvar + 1, or as sparse point blocks of
// the record's pattern (bvp/jacobian_blocks.h).
enum class JacobianStorage { points, band, sparsePoints };

// Creates the work objects (the Jacobian's matrix and unit scaling) and
// F0 = F(u); false when one cannot be created.
bool createSensitivityWork(UserData* data, N_Vector u, SensitivityWork* w,
                           JacobianStorage storage = JacobianStorage::points);

// Factors sensJac with sensLS.
void factorSensitivityWork(SensitivityWork* w);

// The work objects and the Jacobian as point blocks, filled column by column
// (fillBandJacobianByColumns: only the points a column reaches are
// evaluated) and factored point by point, which also solves with the
// transpose and with blocks of right-hand sides (numerics/band_lu_solver.h);
// for a large mechanism (sparseBlocks) as sparse point blocks from the rate
// derivatives, with central differences where those leave differences
// (bvp/sparse_residue_jacobian.h), whose factors solve the same ways
// (numerics/jacobian_solves.h).
void buildFactoredBandJacobian(UserData* data, N_Vector u, SensitivityWork* w);
