// A SUNDIALS matrix M = S + c u v^T: a sparse (CSC) matrix S and a rank-one
// term with a factor c of its own. CVODE's Newton matrix I - gamma J of a
// Jacobian J = S + u v^T is then exact with S sparse: scaling the matrix
// (SUNMatScaleAddI) scales c with S, and a copy or clone carries the term.
// A reactor's rate Jacobian in mass fractions has this shape: a change of one
// mass fraction moves every concentration through the mean molecular weight.
#pragma once

#include <vector>

#include <sundials/sundials_matrix.h>

struct SparseRankOneContent {
  SUNMatrix sparse = nullptr;  // S, n x n, compressed sparse columns
  std::vector<double> u, v;    // n each
  double c = 1.0;
  // Jacobians filled in so far, by whoever fills it; a copy carries the
  // count, so that a solver tells a new Jacobian from a rescaled one.
  long fills = 0;
};

// n x n with room for nnz entries in S; S, u and v zero, c = 1. Null when it
// cannot be created.
SUNMatrix sparseRankOneMatrix(sunindextype n, sunindextype nnz, SUNContext sunctx);

// The parts of a matrix made by sparseRankOneMatrix; null for any other.
SparseRankOneContent* sparseRankOne(SUNMatrix A);
