// The error estimate of the boundary value method's S_k: the same problem
// solved once more on the grid with a midpoint between every two points.
//
// The grid's backward differences are first order: the delay's and the S_k's
// errors fall in proportion to the spacing (measured with -g 10, 3 and 1 on
// h2o2.yaml and gri30.yaml). Halving every interval halves the error, so
// 2 (S_k - S_k(midpoints)) estimates S_k's own error, S_k less its converged
// value. The first interval, from the initial state to the first sample
// (after 1 us on the default grid), is halved too: where it holds much of
// the ignition, the estimate shows it. (Every second point instead, half the
// points, put the estimate at a fifth of the actual error on the default
// grid and did not converge on some grids.)
#pragma once

#include <nvector/nvector_serial.h>

struct UserData;

// After an accepted solve u on the current grid: Newton's method from u
// with the midpoints interpolated (refineGrid) on the grid with midpoints,
// then every S_k there, kept as results.errorReference; the grid, u and the
// record are left as they were. Returns null, or why no reference could be
// made (a Newton iteration that does not converge, a shortage of memory, the
// boundary value budget spent: bvp/bvp_budget.h), said nowhere.
const char* estimateGridErrors(UserData* data, N_Vector u);
