/*
 * Steps CVODES while it stores checkpoints for a later backward pass, and finds the time and state
 * that pass starts from. The ignition run steps through stepIgnitionRun and calls locateCrossing
 * when it reaches Tign; integrateToCrossing and integrateThrough instead integrate afresh from the
 * initial state. They share an IgnitionCheckpoints, in which storing tells whether steps are still
 * being kept and crossed whether a starting point was found.
 */
#include "ignition_checkpoints.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <cvodes/cvodes.h>

#include "core/check_flag.h"
#include "core/input_limits.h"
#include "core/user_data.h"

namespace {

// Of the memory the run can still get, the most its checkpoint interval takes.
const double checkpointShareOfHeadroom = 0.25;

// The temperature of CVODE's interpolant at t, inside the last step.
double interpolatedTemperature(void* mem, double t, N_Vector y) {
  // The call overwrites all of y with the state at t, which locateCrossing uses to get the state
  // at the crossing. The NaN of a failed call ends its search.
  int flag = CVodeGetDky(mem, t, 0, y);
  return flag == CV_SUCCESS ? NV_Ith_S(y, Layout::Tindex) : NAN;
}

int stepWithCheckpoints(void* mem, double tout, N_Vector y, double* t, IgnitionCheckpoints* keep) {
  keep->steps++;
  int checkpoints = 0;
  return CVodeF(mem, tout, y, t, CV_ONE_STEP, &checkpoints);
}

}  // namespace

long checkpointInterval(const UserData* data) {
  // Two vectors per step: with neq = 100 and 8-byte doubles this is 2 * (800 + 600) = 2800 bytes.
  const double perStep = 2.0 * (data->layout.neq * sizeof(double) + checkpointVectorOverhead);
  const RunLimits& limits = data->limits;
  const double bytes =
      std::min(limits.checkpointStoreBytes, checkpointShareOfHeadroom * limits.memoryHeadroom());
  // The limit in steps applies before the conversion to long, so a huge quotient cannot overflow
  // it. At 2800 bytes per step, 1400000 bytes allow 500 steps; with little or no headroom the
  // floor of 2 holds.
  const double steps = std::min(static_cast<double>(limits.checkpointSteps), bytes / perStep);
  return std::max(2L, static_cast<long>(steps));
}

int stepIgnitionRun(void* mem, double tout, N_Vector y, double* t, IgnitionCheckpoints* keep) {
  // CVodeF starts the next interval after the step whose count is a
  // multiple of the interval's length. (What the interval kept is freed with
  // the integrator: CVodeFree would free it again after CVodeAdjFree.)
  if (keep && keep->storing && (keep->steps + 1) % keep->interval == 0) keep->storing = false;
  // With an interval of 500, the first 499 steps use CVodeF. At the next call steps is 499,
  // storing is cleared, and that step and the later ones use CVode.
  if (!keep || !keep->storing) return CVode(mem, tout, y, t, CV_ONE_STEP);
  return stepWithCheckpoints(mem, tout, y, t, keep);
}

void locateCrossing(UserData* data, void* mem, IgnitionCheckpoints* keep) {
  if (!keep->storing) return;
  // Cleared before anything can fail: after an early return the run keeps no more steps, and
  // crossed is not set.
  keep->storing = false;
  double tEnd = 0.0, h = 0.0;
  CVodeGetCurrentTime(mem, &tEnd);
  CVodeGetLastStep(mem, &h);
  Vector yv = newVector(data->layout.neq, data->sunctx.get());
  if (check_flag(static_cast<void*>(yv.get()), "N_VNew_Serial", 0)) return;
  N_Vector y = yv.get();
  const double Tign = data->results.Tign;
  // Regula falsi with the Illinois halving, falling back on bisection when
  // its point leaves the bracket [a, b].
  double a = tEnd - h, b = tEnd;
  double fa = interpolatedTemperature(mem, a, y) - Tign;
  double fb = interpolatedTemperature(mem, b, y) - Tign;
  // The interpolant ends at the step's own states, below Tign and not.
  if (!(fa < 0.0)) b = a;
  int side = 0;
  // An exact hit (fb = 0) ends the search, as does a bracket a few rounding units wide. If b was
  // set to a above, the width is 0 and the step's start is the crossing.
  for (int i = 0; i < 200 && fb > 0.0 && b - a > 4 * 2.2e-16 * std::fabs(b); i++) {
    // The secant through both ends: a = 1, b = 2, fa = -30, fb = 10 give t = 2 - 10 * 1 / 40 =
    // 1.75.
    double t = b - fb * (b - a) / (fb - fa);
    if (!(t > a && t < b)) t = 0.5 * (a + b);
    double ft = interpolatedTemperature(mem, t, y) - Tign;
    if (std::isnan(ft)) break;
    if (ft < 0.0) {
      a = t;
      fa = ft;
      // When a moves twice running, halving fb pulls the next point towards b, so that b does not
      // stay fixed while a creeps up. In the example above, fb = 5 would give t = 1.857 instead of
      // 1.75.
      if (side == -1) fb *= 0.5;
      side = -1;
    } else {
      b = t;
      fb = ft;
      if (side == 1) fa *= 0.5;
      side = 1;
    }
  }
  keep->crossing = b;
  // y still holds the last trial point, which may have been the end below Tign, so the state is
  // evaluated again at b.
  interpolatedTemperature(mem, b, y);
  keep->yCrossing.assign(values(yv), values(yv) + data->layout.neq);
  keep->crossed = true;
}

int integrateToCrossing(UserData* data, IgnitionCheckpoints* keep) {
  const Layout& L = data->layout;
  Vector yv = newVector(L.neq, data->sunctx.get());
  if (check_flag(static_cast<void*>(yv.get()), "N_VNew_Serial", 0)) return -1;
  N_Vector y = yv.get();
  NV_Ith_S(y, L.Tindex) = data->options.T0;
  for (int k = 0; k < L.nsp; k++) NV_Ith_S(y, L.Yindex + k) = values(data->initial.Y0)[k];
  keep->interval = checkpointInterval(data);
  keep->steps = 0;
  ReactorIntegrator in = createReactorIntegrator(data, y, keep->interval);
  keep->storing = in.ready();
  double t = 0.0;
  // An integrator that is not ready skips the loop and leaves through the failure return below.
  int flag = keep->storing ? 0 : -1;
  while (flag >= 0 && t <= data->options.t1 && keep->steps < data->limits.maxSolverSteps &&
         !stopRequested(data)) {
    flag = stepWithCheckpoints(in.mem.get(), data->options.t1, y, &t, keep);
    if (check_flag(&flag, "CVodeF", 1)) break;
    // The crossing must be located before another step is taken, since the interpolant covers only
    // the last one.
    if (NV_Ith_S(y, L.Tindex) >= data->results.Tign) {
      locateCrossing(data, in.mem.get(), keep);
      break;
    }
  }
  keep->storing = false;
  if (!keep->crossed) {
    releaseReactorIntegrator(&in);
    return -1;
  }
  // The checkpoints live in the integrator's memory, so it must outlive this call.
  keep->integrator = std::move(in);
  return 0;
}

int integrateThrough(UserData* data, IgnitionCheckpoints* keep, const std::vector<double>& times,
                     std::vector<std::vector<double>>* states) {
  const Layout& L = data->layout;
  Vector yv = newVector(L.neq, data->sunctx.get()), wanted = newVector(L.neq, data->sunctx.get());
  if (check_flag(static_cast<void*>(yv.get()), "N_VNew_Serial", 0) || !wanted) return -1;
  N_Vector y = yv.get();
  NV_Ith_S(y, L.Tindex) = data->options.T0;
  for (int k = 0; k < L.nsp; k++) NV_Ith_S(y, L.Yindex + k) = values(data->initial.Y0)[k];
  keep->interval = checkpointInterval(data);
  keep->steps = 0;
  ReactorIntegrator in = createReactorIntegrator(data, y, keep->interval);
  keep->storing = in.ready();
  keep->solver = in.choice;
  // times must not be empty: this dereferences its maximum, and times[0] is read at the end.
  const double last = *std::max_element(times.begin(), times.end());
  // An empty state marks a time not reached yet.
  states->assign(times.size(), {});
  double t = 0.0;
  int flag = keep->storing ? 0 : -1;
  while (flag >= 0 && t < last && keep->steps < data->limits.maxSolverSteps &&
         !stopRequested(data)) {
    // In one-step mode the call returns after each internal step, so it is last, not t1, that ends
    // the loop.
    flag = stepWithCheckpoints(in.mem.get(), data->options.t1, y, &t, keep);
    if (check_flag(&flag, "CVodeF", 1)) break;
    double h = 0.0;
    CVodeGetLastStep(in.mem.get(), &h);
    for (size_t i = 0; i < times.size(); i++) {
      // times may be in any order: for times 3 and 1, a step from 0.5 to 1.5 fills the second
      // entry. A time on the border of two steps keeps the state from the first.
      if ((*states)[i].empty() && times[i] <= t && times[i] >= t - h &&
          CVodeGetDky(in.mem.get(), times[i], 0, wanted.get()) == CV_SUCCESS) {
        (*states)[i].assign(values(wanted), values(wanted) + L.neq);
      }
    }
  }
  keep->storing = false;
  // One missing state fails the whole call, whether a solver failure, the step limit or a stop
  // request ended the loop.
  for (const auto& s : *states) {
    if (s.empty()) {
      releaseReactorIntegrator(&in);
      return -1;
    }
  }
  keep->crossed = true;
  // The first in the caller's order, not the earliest: times 3 and 1 give a crossing of 3.
  keep->crossing = times[0];
  keep->yCrossing = (*states)[0];
  keep->integrator = std::move(in);
  return 0;
}
