#include "bvp_setup.h"

#include <cmath>

#include "core/memory_need.h"
#include "core/user_data.h"
#include "pressure/pressure_history.h"

int setupBoundaryValueProblem(UserData* data, N_Vector sampleStore, Vector* u) {
  Layout& L = data->layout;
  L.setPoints(data->results.samplesKept);
  const int npts = L.npts;
  SUNContext ctx = data->sunctx.get();
  const char* const what = "boundary value initial guess and grid";
  const double bytes =
      sizeof(double) * (static_cast<double>(L.NEQ) + (data->options.imposedPdt ? 3.0 : 1.0) * npts);
  // Each vector, or the shortfall reported.
  auto created = [&](Vector* v, long length) {
    *v = newVector(length, ctx);
    if (!*v) reportMemoryShortfall(data, what, bytes);
    return static_cast<bool>(*v);
  };
  if (!memoryFits(data, what, bytes) || !created(u, L.NEQ)) {
    return 1;
  }
  const auto samples = L.points(static_cast<const double*>(N_VGetArrayPointer(sampleStore)));
  const auto points = L.points(values(*u));
  for (int k = 0; k < npts; k++) {
    points.T(k) = samples.T(k);
    for (int j = 0; j < L.nsp; j++) {
      double Y = samples.Y(k, j);
      points.Y(k, j) = std::fabs(Y) > 1e-16 ? Y : 0.0;
    }
    points.tau(k) = samples.tau(k);
  }

  BoundaryGrid& g = data->bvp;
  g.tau = points.tau(npts - 1);
  g.Tlast = points.T(npts - 1);

  if (!created(&g.grid, npts) ||
      (data->options.imposedPdt && (!created(&g.Pgrid, npts) || !created(&g.dPdtGrid, npts)))) {
    return 1;
  }

  for (int k = 0; k < npts; k++) {
    double tk = points.tau(k);
    if (data->options.imposedPdt) {
      imposedPressureAt(data, tk, &values(g.Pgrid)[k], &values(g.dPdtGrid)[k]);
    }
    // A single kept sample (ignition at time 0) has tau = 0: it sits at 0.
    values(g.grid)[k] = npts > 1 ? tk / g.tau : 0.0;
    points.tau(k) = g.tau;
  }

  // Pgrid and dPdtGrid hold what the residual needs: the columns go.
  data->history.tData.reset();
  data->history.PData.reset();
  data->history.dPdtData.reset();
  return 0;
}
