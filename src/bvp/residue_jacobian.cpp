#include "residue_jacobian.h"

#include <algorithm>
#include <vector>

#include <sunmatrix/sunmatrix_band.h>

#include "core/rate_errors.h"
#include "bvp/residue_ks.h"
#include "reactor/reactor_jacobian.h"
#include "reactor/run_reactor.h"
#include "core/user_data.h"
#include "numerics/point_matrix.h"
#include "numerics/difference_increment.h"

int fillBandJacobianByColumns(UserData* data, N_Vector u, N_Vector F0, N_Vector scale, SUNMatrix J,
                              RateDerivatives how) {
  const MatrixFill fill = matrixFill(J);
  const sunindextype N = fill.n, mu = fill.upper, ml = fill.lower;
  const Layout& L = data->layout;
  const int s = L.pointSize(), nvar = L.nvar;
  const int npts = L.npts;
  const double* uv = N_VGetArrayPointer(u);
  const double* f0 = N_VGetArrayPointer(F0);
  const double* sc = N_VGetArrayPointer(scale);

  // The perturbed vector, the residuals of points p - 1, p, p + 1 and the
  // unperturbed rates of every point (those of point 0 are never used).
  std::vector<double> ut(uv, uv + N);
  std::vector<double> fp(3 * static_cast<size_t>(s));
  std::vector<double> rates(static_cast<size_t>(npts) * s, 0.0), fresh(s);
  const bool analytic = how == RateDerivatives::analytic;
  // Under an imposed history a point's pressure follows its tau.
  const bool timeDependentRates = !data->options.constantVolume && data->options.imposedPdt;
  std::vector<double> jac(analytic ? static_cast<size_t>(nvar) * nvar : 0);
  const auto state = L.points(uv);
  const auto pointRate = L.points(rates.data());
  const auto perturbed = L.points(ut.data());
  // fp holds points p - 1 .. p + 1: q - p + 1 counts from 0.
  const auto around = L.points(fp.data());
  data->scratch.dPdt = 0.0;
  return catchRateErrors(data, [&] {
    for (int h = 1; h < npts; h++) {
      pointRates(data, h, state.point(h), pointRate.point(h));
    }
    for (sunindextype j = 0; j < N; j++) {
      const int p = static_cast<int>(j / s), m = static_cast<int>(j % s);
      const double inc = differenceIncrement(uv[j], sc[j]);
      if (analytic && m == 0 && p > 0) {
        const double P = pointPressure(data, p, state.point(p));
        reactorRateJacobian(reactorOf(data), state.T(p), &state.Y(p, 0), P, data->scratch.dPdt,
                            pointRate.point(p), jac.data());
      }
      ut[j] += inc;
      // Residuals of the points this column reaches, as residueKS would
      // give them at the perturbed vector.
      for (int q = std::max(0, p - 1); q <= std::min(npts - 1, p + 1); q++) {
        const double* cur = perturbed.point(q);
        double* f = around.point(q - p + 1);
        if (q == 0) {
          initialPointResidual(data, ut.data(), f);
          continue;
        }
        const double* r = pointRate.point(q);
        if (q == p && m < nvar && analytic) {
          // The rates linearised about the unperturbed state.
          const double* d = jac.data() + static_cast<long>(m) * nvar;
          for (int i = 0; i < nvar; i++) fresh[i] = r[i] + inc * d[i];
          r = fresh.data();
        } else if (q == p && (m < nvar || timeDependentRates)) {
          pointRates(data, q, cur, fresh.data());
          r = fresh.data();
        }
        pointResidualFromRates(data, q, cur, perturbed.point(q - 1), r, f);
      }
      ut[j] = uv[j];

      const double rinc = 1.0 / inc;
      const sunindextype first = L.offset(std::max(0, p - 1));
      const sunindextype last = L.offset(std::min(npts - 1, p + 1)) + s - 1;
      const sunindextype iEnd = std::min(N - 1, j + ml);
      for (sunindextype i = std::max<sunindextype>(0, j - mu); i <= iEnd; i++) {
        // Rows beyond the neighbouring points do not depend on u_j.
        double fi = i >= first && i <= last ? fp[i - first + (p > 0 ? 0 : s)] : f0[i];
        fill.set(i, j, (fi - f0[i]) * rinc);
      }
    }
    return 0;
  });
}

int residueKSJacobian(N_Vector u, N_Vector fu, SUNMatrix J, void* user_data, N_Vector tmp1,
                      N_Vector) {
  // KINSOL solves unscaled (unit scaling vectors): the floor of the increments is 1.
  N_VConst(1.0, tmp1);
  auto* data = static_cast<UserData*>(user_data);
  // Newton's solution depends on the residual, not on its Jacobian: the rate
  // derivatives come from Cantera where its kinetics gives them.
  if (!data->scratch.rateDerivativesUnavailable) {
    int r = fillBandJacobianByColumns(data, u, fu, tmp1, J, RateDerivatives::analytic);
    if (r != -2) return r;
    data->scratch.rateDerivativesUnavailable = true;
  }
  return fillBandJacobianByColumns(data, u, fu, tmp1, J, RateDerivatives::differences);
}
