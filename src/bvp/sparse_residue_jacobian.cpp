#include "sparse_residue_jacobian.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bvp/residue_ks.h"
#include "core/rate_errors.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/user_data.h"
#include "numerics/sparse_point_matrix.h"
#include "reactor/reactor_equations.h"
#include "reactor/reactor_jacobian.h"
#include "reactor/run_reactor.h"

namespace {

// The column of d (tau rates) / d u_m at point h by a difference of pointRates
// in u_m (T or tau), into column (nvar values): the point's own entries
// perturbed in a copy, so that an imposed history's pressure follows tau.
void differenceColumn(UserData* data, int h, const double* point, int m, BlockDifferences how,
                      std::vector<double>& rates, std::vector<double>& column) {
  const Layout& L = data->layout;
  const double tau = point[L.tauIndex];
  const bool central = how == BlockDifferences::central;
  // T and tau are positive: steps relative to them.
  const double inc = (central ? std::cbrt(machineEps) : sqrtEps) * std::fabs(point[m]);
  std::vector<double> at(point, point + L.pointSize());
  std::vector<double> up(L.nvar), down(L.nvar);
  at[m] = point[m] + inc;
  pointRates(data, h, at.data(), up.data());
  const double tauUp = at[L.tauIndex];
  double tauDown = tau;
  if (central) {
    at[m] = point[m] - inc;
    pointRates(data, h, at.data(), down.data());
    tauDown = at[L.tauIndex];
  } else {
    down = rates;
  }
  const double width = central ? 2.0 * inc : inc;
  for (int i = 0; i < L.nvar; i++) column[i] = (tauUp * up[i] - tauDown * down[i]) / width;
  // An imposed history's pressure and its rate back to those of the point itself.
  if (m == L.tauIndex) pointRates(data, h, point, rates.data());
}

// Point h >= 1's block from its rate terms; false when an entry of the
// terms lies outside the pattern.
bool fillPoint(UserData* data, int h, const double* point, BlockDifferences how,
               SparsePointBlocks* b) {
  const Layout& L = data->layout;
  const int nvar = L.nvar, T = Layout::Tindex, Y = Layout::Yindex, tauAt = L.tauIndex;
  const bool last = h == L.npts - 1;
  const double* grid = values(data->bvp.grid);
  const double rdx = 1.0 / (grid[h] - grid[h - 1]);
  const double tau = point[tauAt];
  std::vector<double> rates(nvar), tauColumn(nvar);
  pointRates(data, h, point, rates.data());
  const double P = pointPressure(data, h, point);
  RateJacobianTerms terms;
  reactorRateJacobianTerms(reactorOf(data), point[T], point + Y, P, data->scratch.dPdt,
                           rates.data(), &terms);
  if (how == BlockDifferences::central) {
    std::vector<double> column(nvar);
    differenceColumn(data, h, point, T, how, rates, column);
    for (int i = 0; i < nvar; i++) terms.temperatureColumn[i] = column[i] / tau;
  }
  const bool timeDependentRates = !data->options.constantVolume && data->options.imposedPdt;
  if (timeDependentRates) {
    differenceColumn(data, h, point, tauAt, how, rates, tauColumn);
  } else {
    tauColumn = rates;
  }

  double* value = b->block(h);
  const int* start = b->start.data();
  const int* rows = b->rows.data();
  // Column T: every row.
  for (int r = 0; r < nvar; r++) value[start[T] + r] = -tau * terms.temperatureColumn[r];
  value[start[T] + T] += rdx;
  value[start[T] + tauAt] = last ? 1.0 : 0.0;
  // The mass fractions' columns: row T first, then the species' rows.
  for (int j = 0; j < L.nsp; j++) {
    const int column = Y + j;
    int at = start[column];
    const int end = start[column + 1];
    value[at++] = -tau * terms.temperatureRow[j];
    for (int a = at; a < end; a++) value[a] = 0.0;
    for (Eigen::SparseMatrix<double>::InnerIterator it(terms.species, j); it; ++it) {
      const int row = Y + static_cast<int>(it.row());
      while (at < end && rows[at] < row) at++;
      if (at == end || rows[at] != row) return false;
      value[at] = -tau * it.value();
    }
    const int* diagonal = std::lower_bound(rows + start[column], rows + end, column);
    value[diagonal - rows] += rdx;
  }
  // Column tau: every row.
  for (int r = 0; r < nvar; r++) value[start[tauAt] + r] = -tauColumn[r];
  value[start[tauAt] + tauAt] = last ? 0.0 : -1.0;
  double* u = b->rankOneU(h);
  double* v = b->rankOneV(h);
  for (int k = 0; k < L.nsp; k++) {
    u[Y + k] = -tau * terms.u[k];
    v[Y + k] = terms.v[k];
  }
  double* below = b->below.data() + static_cast<long>(h) * b->size;
  for (int r = 0; r < nvar; r++) below[r] = -rdx;
  b->above[h] = last ? 0.0 : 1.0;
  return true;
}

// Point 0: the initial state and the first tau equation.
void fillInitialPoint(const Layout& L, SparsePointBlocks* b) {
  double* value = b->block(0);
  for (int column = 0; column < b->size; column++) {
    for (int a = b->start[column]; a < b->start[column + 1]; a++) {
      const int row = b->rows[a];
      value[a] = row == column && row < L.nvar ? 1.0 : 0.0;
    }
  }
  value[b->start[L.tauIndex] + L.tauIndex] = -1.0;
  b->above[0] = L.npts > 1 ? 1.0 : 0.0;
}

}  // namespace

void sparseBlockPattern(int nsp, const Eigen::SparseMatrix<double>& species,
                        std::vector<int>* start, std::vector<int>* rows) {
  const int nvar = nsp + 1, size = nvar + 1;
  start->assign(1, 0);
  rows->clear();
  auto wholeColumn = [&] {
    for (int r = 0; r < size; r++) rows->push_back(r);
    start->push_back(static_cast<int>(rows->size()));
  };
  wholeColumn();
  for (int j = 0; j < nsp; j++) {
    std::vector<int> column = {Layout::Tindex, Layout::Yindex + j};
    for (Eigen::SparseMatrix<double>::InnerIterator it(species, j); it; ++it) {
      column.push_back(Layout::Yindex + static_cast<int>(it.row()));
    }
    std::sort(column.begin(), column.end());
    column.erase(std::unique(column.begin(), column.end()), column.end());
    rows->insert(rows->end(), column.begin(), column.end());
    start->push_back(static_cast<int>(rows->size()));
  }
  wholeColumn();
}

int fillSparseResidueJacobian(UserData* data, N_Vector u, SUNMatrix J, BlockDifferences how) {
  const Layout& L = data->layout;
  SparsePointBlocks& b = sparsePointBlocks(J);
  const auto state = L.points(static_cast<const double*>(N_VGetArrayPointer(u)));
  data->scratch.dPdt = 0.0;
  return catchRateErrors(data, [&] {
    fillInitialPoint(L, &b);
    for (int h = 1; h < L.npts; h++) {
      if (!fillPoint(data, h, state.point(h), how, &b)) {
        // Cantera's derivatives keep the stoichiometry's pattern at any state.
        printOut(
            "Error:\nthe rate derivatives at grid point %d left the pattern of the "
            "Jacobian's blocks\n",
            h);
        return -1;
      }
    }
    return 0;
  });
}
