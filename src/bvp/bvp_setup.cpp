#include "bvp_setup.h"

#include <cmath>

#include "core/check_flag.h"
#include "core/user_data.h"
#include "pressure/pressure_history.h"

namespace {

bool allocated(const Vector& v) {
  return !check_flag(static_cast<void*>(v.get()), "N_VNew_Serial", 0);
}

}  // namespace

int setupBoundaryValueProblem(UserData* data, N_Vector sampleStore, Vector* u) {
  Layout& L = data->layout;
  L.setPoints(data->results.samplesKept);
  const int npts = L.npts;
  SUNContext ctx = data->sunctx.get();
  *u = newVector(L.NEQ, ctx);
  if (!allocated(*u)) {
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

  g.grid = newVector(npts, ctx);
  if (!allocated(g.grid)) {
    return 1;
  }
  if (data->options.imposedPdt) {
    g.Pgrid = newVector(npts, ctx);
    if (!allocated(g.Pgrid)) {
      return 1;
    }
    g.dPdtGrid = newVector(npts, ctx);
    if (!allocated(g.dPdtGrid)) {
      return 1;
    }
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
