/*
 * Turns a trial solution vector into its residual by walking the grid once, point 0 from the
 * initial state and each later point from its rates and a backward difference. Pressure is found
 * first for each point, and its time derivative travels to the rate call through
 * data->scratch.dPdt, so the order of these calls matters. The pieces hold no state of their own
 * beyond data, which lets the Jacobian code call them for single points.
 */
#include "residue_ks.h"

#include <cstdio>

#include "bvp/bvp_budget.h"
#include "cantera/base/ctexceptions.h"
#include "core/console.h"
#include "pressure/pressure_history.h"
#include "reactor/reactor_equations.h"
#include "reactor/run_reactor.h"
#include "core/constants.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"
#include "core/rate_errors.h"

namespace {

// With sensitivityMode set, reaction rxnIndex runs `factor` times its rate.
void setRatePerturbation(UserData* data, double factor) {
  if (data->scratch.sensitivityMode) {
    data->gas->setMultiplier(data->scratch.rxnIndex, factor);
  }
}

}  // namespace

double pointPressure(UserData* data, int h, const double* point) {
  if (!data->options.constantVolume && data->options.imposedPdt) {
    // The grid is normalised, so tau turns a grid position into a time: tau = 2e-3 s at grid[h] =
    // 0.5 reads the history at 1e-3 s.
    const double t = point[data->layout.tauIndex] * values(data->bvp.grid)[h];
    double* P = values(data->bvp.Pgrid) + h;
    imposedPressureAt(data->history, t, P, values(data->bvp.dPdtGrid) + h);
    data->scratch.dPdt = values(data->bvp.dPdtGrid)[h];
    return *P;
  }
  return data->options.P;  // the constant-volume closure holds rho0 and ignores it
}

void pointRates(UserData* data, int h, const double* cur, double* rates) {
  // Kept as its own statement because it may rewrite scratch.dPdt, which the next call reads;
  // inside that argument list the order of the two would be unspecified.
  double P = pointPressure(data, h, cur);
  reactorRates(reactorOf(data), cur[Layout::Tindex], cur + Layout::Yindex, P, data->scratch.dPdt,
               rates);
}

void pointResidualFromRates(const UserData* data, int h, const double* cur, const double* prev,
                            const double* rates, double* f) {
  const Layout& L = data->layout;
  const double* grid = values(data->bvp.grid);
  const double dx = grid[h] - grid[h - 1];
  const double tau = cur[L.tauIndex];
  for (int j = 0; j < L.nvar; j++) {
    // Each slot of rates is read before the same slot of f is written, which is what permits f ==
    // rates. With dx = 0.05, a rise from 1000 to 1010, tau = 1e-3 and a rate of 1.5e5, f = 200 -
    // 150 = 50.
    f[j] = (cur[j] - prev[j]) / dx - tau * rates[j];
  }
  // The next point's tau, or at the last point the end condition.
  f[L.tauIndex] =
      h < L.npts - 1 ? cur[L.pointSize() + L.tauIndex] - tau : cur[L.Tindex] - data->bvp.Tlast;
}

void initialPointResidual(const UserData* data, const double* u, double* f) {
  const Layout& L = data->layout;
  const double* Y0 = values(data->initial.Y0);
  const auto points = L.points(u);
  f[L.Tindex] = points.T(0) - data->options.T0;
  for (int k = 0; k < L.nsp; k++) {
    f[L.Yindex + k] = points.Y(0, k) - Y0[k];
  }
  f[L.tauIndex] = L.npts > 1 ? points.tau(1) - points.tau(0) : 0.0;
}

int residueKS(N_Vector u, N_Vector F, void* user_data) {
  UserData* data = static_cast<UserData*>(user_data);
  const Layout& L = data->layout;
  const auto points = L.points(static_cast<const double*>(N_VGetArrayPointer(u)));
  const auto residuals = L.points(N_VGetArrayPointer(F));

  // Without an imposed history pointPressure leaves this value alone, so the zero set here is what
  // the rates receive.
  data->scratch.dPdt = 0.0;
  if (data->progress) data->progress->tick();
  // Leaves before the rate multiplier is touched, so nothing has to be restored on this path.
  if (boundaryValueStageStops(data)) {
    return -1;  // unrecoverable: KINSol returns at once
  }
  try {
    setRatePerturbation(data, 1.0 + sqrtEps);

    // Point 0: the initial state, and the first tau equation.
    initialPointResidual(data, points.point(0), residuals.point(0));
    for (int h = 1; h < L.npts; h++) {
      double* f = residuals.point(h);
      // The rates land in f's own slots, then become the residual in place.
      pointRates(data, h, points.point(h), f);
      // Reads the next point's tau past the end of point h, so the pointer must lead into the
      // whole solution vector.
      pointResidualFromRates(data, h, points.point(h), points.point(h - 1), f, f);
    }
    setRatePerturbation(data, 1.0);
  } catch (Cantera::CanteraError& err) {
    reportRateError(data, err);
    // The multiplier lives in the shared gas object; left raised after a failure, it would carry
    // over into later evaluations.
    setRatePerturbation(data, 1.0);
    return -1;
  }
  return 0;
}

int perturbedResidueKS(UserData* data, int k, N_Vector u, N_Vector F) {
  data->scratch.sensitivityMode = true;
  data->scratch.rxnIndex = k;
  return residueKS(u, F, data);
}
