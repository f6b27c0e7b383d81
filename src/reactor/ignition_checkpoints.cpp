#include "ignition_checkpoints.h"

#include <algorithm>
#include <cmath>

#include <cvodes/cvodes.h>

#include "core/check_flag.h"
#include "core/input_limits.h"
#include "core/user_data.h"

double checkpointStoreBytes = 8e6;

namespace {

// The temperature of CVODE's interpolant at t, inside the last step.
double interpolatedTemperature(UserData* data, void* mem, double t, N_Vector y) {
  int flag = CVodeGetDky(mem, t, 0, y);
  return flag == CV_SUCCESS ? NV_Ith_S(y, data->Tindex) : NAN;
}

int stepWithCheckpoints(void* mem, double tout, N_Vector y, double* t, IgnitionCheckpoints* keep) {
  keep->steps++;
  int checkpoints = 0;
  return CVodeF(mem, tout, y, t, CV_ONE_STEP, &checkpoints);
}

}  // namespace

long checkpointInterval(const UserData* data) {
  const double perStep = 2.0 * (data->neq * sizeof(double) + checkpointVectorOverhead);
  return std::max(2L, static_cast<long>(checkpointStoreBytes / perStep));
}

int stepIgnitionRun(void* mem, double tout, N_Vector y, double* t, IgnitionCheckpoints* keep) {
  // CVodeF starts the next interval after the step whose count is a
  // multiple of the interval's length. (What the interval kept is freed with
  // the integrator: CVodeFree would free it again after CVodeAdjFree.)
  if (keep && keep->storing && (keep->steps + 1) % keep->interval == 0) keep->storing = false;
  if (!keep || !keep->storing) return CVode(mem, tout, y, t, CV_ONE_STEP);
  return stepWithCheckpoints(mem, tout, y, t, keep);
}

void locateCrossing(UserData* data, void* mem, IgnitionCheckpoints* keep) {
  if (!keep->storing) return;
  keep->storing = false;
  double tEnd = 0.0, h = 0.0;
  CVodeGetCurrentTime(mem, &tEnd);
  CVodeGetLastStep(mem, &h);
  N_Vector y = N_VNew_Serial(data->neq, data->sunctx);
  if (check_flag(static_cast<void*>(y), "N_VNew_Serial", 0)) return;
  // Regula falsi with the Illinois halving, falling back on bisection when
  // its point leaves the bracket [a, b].
  double a = tEnd - h, b = tEnd;
  double fa = interpolatedTemperature(data, mem, a, y) - data->Tign;
  double fb = interpolatedTemperature(data, mem, b, y) - data->Tign;
  // The interpolant ends at the step's own states, below Tign and not.
  if (!(fa < 0.0)) b = a;
  int side = 0;
  for (int i = 0; i < 200 && fb > 0.0 && b - a > 4 * 2.2e-16 * std::fabs(b); i++) {
    double t = b - fb * (b - a) / (fb - fa);
    if (!(t > a && t < b)) t = 0.5 * (a + b);
    double ft = interpolatedTemperature(data, mem, t, y) - data->Tign;
    if (std::isnan(ft)) break;
    if (ft < 0.0) {
      a = t;
      fa = ft;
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
  interpolatedTemperature(data, mem, b, y);
  const double* yv = N_VGetArrayPointer(y);
  keep->yCrossing.assign(yv, yv + data->neq);
  keep->crossed = true;
  N_VDestroy_Serial(y);
}

int integrateToCrossing(UserData* data, IgnitionCheckpoints* keep) {
  N_Vector y = N_VNew_Serial(data->neq, data->sunctx);
  if (check_flag(static_cast<void*>(y), "N_VNew_Serial", 0)) return -1;
  NV_Ith_S(y, data->Tindex) = data->T0;
  for (int k = 0; k < data->nsp; k++) NV_Ith_S(y, data->Yindex + k) = NV_Ith_S(data->Y0, k);
  keep->interval = checkpointInterval(data);
  keep->steps = 0;
  ReactorIntegrator in = createReactorIntegrator(data, y, keep->interval);
  keep->storing = in.ready();
  double t = 0.0;
  int flag = keep->storing ? 0 : -1;
  while (flag >= 0 && t <= data->t1 && keep->steps < maxSolverSteps) {
    flag = stepWithCheckpoints(in.mem, data->t1, y, &t, keep);
    if (check_flag(&flag, "CVodeF", 1)) break;
    if (NV_Ith_S(y, data->Tindex) >= data->Tign) {
      locateCrossing(data, in.mem, keep);
      break;
    }
  }
  N_VDestroy_Serial(y);
  if (!keep->crossed) {
    freeReactorIntegrator(&in);
    keep->storing = false;
    return -1;
  }
  keep->integrator = in;
  return 0;
}

void releaseCheckpoints(IgnitionCheckpoints* keep) {
  freeReactorIntegrator(&keep->integrator);
  *keep = IgnitionCheckpoints();
}
