/*
 * Integrates the ignition run one solver step at a time into a flat array of states and times,
 * then thins that array to a coarser set of samples. Both functions rely on the same layout, in
 * which the time fills a point's tau slot.
 */
#include "trajectory_samples.h"

#include <cvodes/cvodes.h>

#include "bvp/bvp_budget.h"
#include "core/check_flag.h"
#include "core/user_data.h"
#include "reactor/ignition_run.h"
#include "reactor/reactor_integrator.h"

std::vector<double> integrateTrajectory(UserData* data) {
  const Layout& L = data->layout;
  std::vector<double> steps;
  Vector yv = newVector(L.neq, data->sunctx.get());
  if (check_flag(static_cast<void*>(yv.get()), "N_VNew_Serial", 0)) return steps;
  N_Vector y = yv.get();
  NV_Ith_S(y, L.Tindex) = data->options.T0;
  for (int k = 0; k < L.nsp; k++) NV_Ith_S(y, L.Yindex + k) = values(data->initial.Y0)[k];
  ReactorIntegrator in = createReactorIntegrator(data, y, 0);
  double t = 0.0;
  auto keep = [&] {
    steps.insert(steps.end(), N_VGetArrayPointer(y), N_VGetArrayPointer(y) + L.neq);
    steps.push_back(t);
  };
  keep();
  bool ignited = false;
  int taken = 0;
  // One-step mode returns after each internal step, which may lie beyond t1; such a step is still
  // kept and tested for ignition before the loop ends.
  while (in.ready() && !ignited && t <= data->options.t1 && taken < data->limits.maxSolverSteps &&
         !boundaryValueStageStops(data)) {
    int flag = CVode(in.mem.get(), data->options.t1, y, &t, CV_ONE_STEP);
    if (check_flag(&flag, "CVode", 1)) break;
    taken++;
    keep();
    ignited = NV_Ith_S(y, L.Tindex) >= data->results.Tign;
  }
  releaseReactorIntegrator(&in);
  // A partial trajectory is dropped, so a non-empty result ends at the ignition step.
  if (!ignited) steps.clear();
  return steps;
}

std::vector<double> everyNthStep(const UserData* data, const std::vector<double>& steps,
                                 int every) {
  const int s = data->layout.pointSize();
  const auto points = data->layout.points(steps.data());
  // Needs at least one point in steps, and every must be positive for the loop below to advance.
  const int last = static_cast<int>(steps.size() / s) - 1;
  const double from = earlyFraction * points.tau(last);
  std::vector<double> kept(points.point(0), points.point(1));
  for (int i = every; i < last; i += every) {
    if (points.tau(i) >= from) kept.insert(kept.end(), points.point(i), points.point(i + 1));
  }
  // The last step is added whatever the stride: with last = 10 and every = 4 the candidates are 4
  // and 8, then 10 follows.
  kept.insert(kept.end(), points.point(last), points.point(last + 1));
  return kept;
}
