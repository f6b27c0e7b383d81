/*
 * Turns samples, each a state and its time, into the starting vector and the grid scaled to 0..1.
 * The new vectors are built in locals and moved into place at the end, so a shortfall leaves the
 * previous grid and sizes intact. The pressure columns must last until the imposed pressure has
 * been interpolated.
 */
#include "bvp_setup.h"

#include <cmath>
#include <utility>

#include "core/memory_need.h"
#include "core/user_data.h"
#include "pressure/pressure_history.h"

int useSampledGrid(UserData* data, const double* samples, int count, Vector* u) {
  Layout& L = data->layout;
  const int s = L.pointSize();
  SUNContext ctx = data->sunctx.get();
  const bool imposed = data->options.imposedPdt;
  const char* const what = "boundary value initial guess and grid";
  const double bytes =
      sizeof(double) * (static_cast<double>(s) * count + (imposed ? 3.0 : 1.0) * count);
  // Each vector, or the shortfall reported.
  auto created = [&](Vector* v, long length) {
    *v = newVector(length, ctx);
    if (!*v) reportMemoryShortfall(data, what, bytes);
    return static_cast<bool>(*v);
  };
  Vector guess;
  BoundaryGrid g;
  if (!memoryFits(data, what, bytes) || !created(&guess, static_cast<long>(s) * count) ||
      !created(&g.grid, count) ||
      (imposed && (!created(&g.Pgrid, count) || !created(&g.dPdtGrid, count)))) {
    return 1;
  }
  const auto from = L.points(samples);
  const auto points = L.points(values(guess));
  for (int k = 0; k < count; k++) {
    points.T(k) = from.T(k);
    for (int j = 0; j < L.nsp; j++) {
      double Y = from.Y(k, j);
      // Round-off of either sign becomes zero: -1e-20 is dropped, -1e-10 stays.
      points.Y(k, j) = std::fabs(Y) > 1e-16 ? Y : 0.0;
    }
  }
  g.tau = from.tau(count - 1);
  g.Tlast = points.T(count - 1);
  for (int k = 0; k < count; k++) {
    // The pressure is looked up at the real time, the grid holds its fraction of tau: with tau
    // 2e-3, a sample at 5e-4 sits at 0.25.
    double tk = from.tau(k);
    if (imposed) {
      imposedPressureAt(data->history, tk, &values(g.Pgrid)[k], &values(g.dPdtGrid)[k]);
    }
    // A single kept sample (ignition at time 0) has tau = 0: it sits at 0.
    values(g.grid)[k] = count > 1 ? tk / g.tau : 0.0;
    // The guess carries the same tau at every point, not the sample's own time.
    points.tau(k) = g.tau;
  }
  *u = std::move(guess);
  data->bvp = std::move(g);
  L.setPoints(count);
  return 0;
}

int setupBoundaryValueProblem(UserData* data, N_Vector sampleStore, Vector* u) {
  if (useSampledGrid(data, N_VGetArrayPointer(sampleStore), data->results.samplesKept, u) != 0) {
    return 1;
  }
  // Pgrid and dPdtGrid hold what the residual needs: the columns go.
  data->history.tData.reset();
  data->history.PData.reset();
  data->history.dPdtData.reset();
  return 0;
}
