/*
 * Does the arithmetic between points for the block LU sweeps, leaving solves with the diagonal
 * blocks to the caller. A point's rows are copied into work, solved and scaled there, and
 * subtracted from a neighbour's rows, so that b keeps the point's own values. The scalar coupling
 * u_h needs no copy and is applied within b.
 */
#include "point_chain.h"

#include <cmath>

void fillNotANumber(const PointChain& chain, double* b, int ldb, int nrhs) {
  for (int k = 0; k < nrhs; k++) {
    double* col = b + static_cast<long>(k) * ldb;
    std::fill(col, col + static_cast<long>(chain.points) * chain.size, std::nan(""));
  }
}

// Sizes work for nrhs packed columns, so it has to run before the steps that read work.
void copyPoint(const PointChain& chain, const double* b, int ldb, int nrhs, int h,
               std::vector<double>& work) {
  const int s = chain.size;
  work.resize(static_cast<size_t>(s) * nrhs);
  for (int k = 0; k < nrhs; k++) {
    const double* from = b + static_cast<long>(k) * ldb + static_cast<long>(h) * s;
    std::copy(from, from + s, work.begin() + static_cast<long>(k) * s);
  }
}

void subtractScaled(const PointChain& chain, const std::vector<double>& work, int scaleBy, int to,
                    double* b, int ldb, int nrhs) {
  const int s = chain.size;
  const double* d = chain.below.data() + static_cast<long>(scaleBy) * s;
  for (int k = 0; k < nrhs; k++) {
    double* row = b + static_cast<long>(k) * ldb + static_cast<long>(to) * s;
    const double* w = work.data() + static_cast<long>(k) * s;
    // below ends in 0 for every point, so the last row takes nothing from the neighbour.
    for (int r = 0; r < s; r++) row[r] -= d[r] * w[r];
  }
}

// The plain sweep calls this with at = to = h and from = h + 1, the transposed one with at = from
// = h - 1 and to = h. With size 3, from 2 and to 1, row 5 loses u times row 8.
void subtractAbove(const PointChain& chain, int at, int from, int to, double* b, int ldb,
                   int nrhs) {
  const int s = chain.size;
  const double u = chain.above[at];
  for (int k = 0; k < nrhs; k++) {
    double* col = b + static_cast<long>(k) * ldb;
    col[static_cast<long>(to) * s + s - 1] -= u * col[static_cast<long>(from) * s + s - 1];
  }
}

void scaleByBelow(const PointChain& chain, int h, int nrhs, std::vector<double>& work) {
  const int s = chain.size;
  const double* d = chain.below.data() + static_cast<long>(h) * s;
  for (int k = 0; k < nrhs; k++) {
    for (int r = 0; r < s; r++) work[static_cast<long>(k) * s + r] *= d[r];
  }
}

void subtractWork(const PointChain& chain, const std::vector<double>& work, int h, double* b,
                  int ldb, int nrhs) {
  const int s = chain.size;
  for (int k = 0; k < nrhs; k++) {
    double* row = b + static_cast<long>(k) * ldb + static_cast<long>(h) * s;
    for (int r = 0; r < s; r++) row[r] -= work[static_cast<long>(k) * s + r];
  }
}
