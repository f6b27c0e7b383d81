// Many right-hand sides through a band LU factor at once. LAPACK's dgbtrs
// back-substitutes U one right-hand side at a time, reading the whole factor
// for each; here U is taken in diagonal blocks of its bandwidth, so that each
// block of right-hand sides reads it once, in level-3 BLAS calls.
#pragma once

#include <vector>

#include "numerics/band_lapack.h"

// Solves A X = B for the nrhs columns of B (leading dimension ldb), in place,
// with ab and ipiv the factor dgbtrf wrote (n x n, kl sub- and ku
// superdiagonals, leading dimension ldab = 2 kl + ku + 1). The row
// interchanges and L are applied as dgbtrs applies them. `work` is scratch.
void bandBlockSolve(const BandLapack& blas, int n, int kl, int ku, const double* ab, int ldab,
                    const int* ipiv, double* b, int ldb, int nrhs, std::vector<double>& work);
