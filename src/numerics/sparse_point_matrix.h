// A SUNDIALS matrix that holds a chain of sparse point blocks
// (sparse_point_blocks.h): the boundary value Jacobian of a large mechanism
// in O(points x entries) instead of points x size^2.
#pragma once

#include <vector>

#include <sundials/sundials_context.h>
#include <sundials/sundials_matrix.h>

#include "numerics/sparse_point_blocks.h"

// `points` blocks of `size` values with the pattern (sparse_point_blocks.h),
// all zero; null when the pattern is not one or it cannot be allocated.
SUNMatrix sparsePointMatrix(int points, int size, const std::vector<int>& start,
                            const std::vector<int>& rows, SUNContext sunctx);

bool isSparsePointMatrix(SUNMatrix A);

// The blocks of such a matrix.
SparsePointBlocks& sparsePointBlocks(SUNMatrix A);
