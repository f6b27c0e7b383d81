// A SUNDIALS matrix that holds a point-structured matrix (point_blocks.h) as
// its blocks alone: a third of a band matrix's storage for the same
// Jacobian, and the storage its point factors are taken in.
#pragma once

#include <sundials/sundials_context.h>
#include <sundials/sundials_matrix.h>

#include "numerics/point_blocks.h"

// `points` blocks of `size` values, all zero; null when it cannot be
// allocated.
SUNMatrix pointMatrix(int points, int size, SUNContext sunctx);

bool isPointMatrix(SUNMatrix A);

// Bytes such a matrix takes: the blocks, their pivots and the couplings.
double pointMatrixBytes(int points, int size);

// The blocks (lu: the blocks D_h until a solver's setup factors them).
PointBlocks& pointBlocks(SUNMatrix A);

// The largest |value| set outside the structure since the matrix was last
// zeroed: such an entry has no place and is dropped.
double pointMatrixDropped(SUNMatrix A);

// What a column-by-column fill needs to know of a band or point matrix: its
// size, how far from the diagonal a column's entries reach, and where an
// entry goes.
struct MatrixFill {
  SUNMatrix A;
  long n, upper, lower;
  void set(long i, long j, double value) const;
};

// For a band matrix or a point matrix (whose entries reach one point's length).
MatrixFill matrixFill(SUNMatrix A);
