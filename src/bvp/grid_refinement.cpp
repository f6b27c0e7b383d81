/*
 * Builds a grid of 2n - 1 points from one of n by midpoint insertion, filling new vectors first
 * and installing them together at the end. A failed allocation therefore returns with *u, the grid
 * and the layout still as they were.
 */
#include "grid_refinement.h"

#include "core/memory_need.h"
#include "core/user_data.h"
#include "pressure/pressure_history.h"

int refineGrid(UserData* data, N_Vector guess, Vector* u) {
  const Layout& L = data->layout;
  const bool imposed = data->options.imposedPdt;
  const int s = L.pointSize();
  const int npts = 2 * L.npts - 1;
  SUNContext ctx = data->sunctx.get();
  Vector fine = newVector(static_cast<long>(s) * npts, ctx);
  BoundaryGrid refined;
  refined.tau = data->bvp.tau;
  refined.Tlast = data->bvp.Tlast;
  refined.grid = newVector(npts, ctx);
  if (imposed) {
    refined.Pgrid = newVector(npts, ctx);
    refined.dPdtGrid = newVector(npts, ctx);
  }
  if (!fine || !refined.grid || (imposed && (!refined.Pgrid || !refined.dPdtGrid))) {
    reportMemoryShortfall(data, "grid twice as dense", sizeof(double) * (s + 3.0) * npts);
    return 1;
  }
  const auto from = L.points(static_cast<const double*>(N_VGetArrayPointer(guess)));
  const auto to = GridPoints<double>(values(fine), s);
  const double* x = values(data->bvp.grid);
  double* xf = values(refined.grid);
  for (int k = 0; k < npts; k++) {
    // For even k both indices are k / 2, so the average gives back the old point; for odd k they
    // are its two neighbours. With 3 old points, k = 2 copies point 1 and k = 3 averages points 1
    // and 2.
    const double* a = from.point(k / 2);
    const double* b = from.point((k + 1) / 2);
    for (int j = 0; j < s; j++) {
      to.point(k)[j] = 0.5 * (a[j] + b[j]);
    }
    xf[k] = 0.5 * (x[k / 2] + x[(k + 1) / 2]);
    if (imposed && k % 2 == 0) {
      values(refined.Pgrid)[k] = values(data->bvp.Pgrid)[k / 2];
      values(refined.dPdtGrid)[k] = values(data->bvp.dPdtGrid)[k / 2];
    } else if (imposed) {
      imposedPressureAt(data->history, xf[k] * refined.tau, &values(refined.Pgrid)[k],
                        &values(refined.dPdtGrid)[k]);
    }
  }
  *u = std::move(fine);
  // Only now, with the old grid fully read: L refers to data->layout, so setPoints changes the
  // sizes seen through it too.
  data->bvp = std::move(refined);
  data->layout.setPoints(npts);
  return 0;
}
