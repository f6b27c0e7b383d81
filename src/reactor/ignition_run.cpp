#include "ignition_run.h"

#include <cstdio>
#include <cstring>

#include <cvodes/cvodes.h>

#include "numerics/linear_solver.h"
#include "reactor/ignition_jacobian.h"
#include "reactor/residue.h"
#include "reactor/time_history.h"
#include "core/check_flag.h"
#include "core/run_results.h"
#include "core/input_limits.h"
#include "core/user_data.h"

namespace {

void storeSample(UserData* data, N_Vector sampleStore, int index, N_Vector y, double t) {
  double* point = N_VGetArrayPointer(sampleStore) + static_cast<long>(index) * (data->nvar + 1);
  memcpy(point, N_VGetArrayPointer(y), sizeof(double) * data->neq);
  point[data->tauIndex] = t;
}

// Before sampling starts (t <= 1e-6 s) the ignition run still notes, at the
// top of the store, the points it would keep if sampling had started at 0.
// A fast ignition that kept fewer grid points than fewGridPoints gets them
// as well; so does a run on any grid other than the default one (-g other
// than 10), from earlyFraction of the delay on: on a grid that starts at
// 1 us the first interval would hold the whole radical build-up of a 10 us
// ignition, and the solver's first steps, far shorter, add nothing but
// round-off. Every other run keeps exactly the points it always kept. The
// early slots stay clear of the regular points and of the room that moving
// those up needs.
const int fewGridPoints = 10;
const double samplingStart = 1e-6;  // s
const double earlyFraction = 1e-3;

double* storePoint(UserData* data, N_Vector sampleStore, long index) {
  return N_VGetArrayPointer(sampleStore) + index * (data->nvar + 1);
}

// Puts the early points skip + 1 .. early between point 0 and the regular
// points 1 .. kept - 1; the early points lie at the top of the store,
// earliest last slot first. Returns the new number of points.
int insertEarlyPoints(UserData* data, N_Vector sampleStore, int kept, int early, int skip) {
  const size_t s = data->nvar + 1;
  const long top = data->sampleCapacity - 1 - skip;
  early -= skip;
  memmove(storePoint(data, sampleStore, 1 + early), storePoint(data, sampleStore, 1),
          sizeof(double) * s * (kept - 1));
  for (int j = 0; j < early; j++) {
    memcpy(storePoint(data, sampleStore, 1 + j), storePoint(data, sampleStore, top - j),
           sizeof(double) * s);
  }
  return kept + early;
}

// How many of the early points, earliest first, lie before earlyFraction of
// the ignition delay.
int pointsTooEarly(UserData* data, N_Vector sampleStore, int early, double delay) {
  const long top = data->sampleCapacity - 1;
  int skip = 0;
  while (skip < early &&
         storePoint(data, sampleStore, top - skip)[data->tauIndex] < earlyFraction * delay) {
    skip++;
  }
  return skip;
}

void printStatistics(void* mem) {
  long nst = 0, nfe = 0, nsetups = 0, netf = 0, nni = 0, ncfn = 0, nje = 0, nfeLS = 0, nge = 0;
  int flag = CVodeGetNumSteps(mem, &nst);
  check_flag(&flag, "CVodeGetNumSteps", 1);
  flag = CVodeGetNumRhsEvals(mem, &nfe);
  check_flag(&flag, "CVodeGetNumRhsEvals", 1);
  flag = CVodeGetNumLinSolvSetups(mem, &nsetups);
  check_flag(&flag, "CVodeGetNumLinSolvSetups", 1);
  flag = CVodeGetNumErrTestFails(mem, &netf);
  check_flag(&flag, "CVodeGetNumErrTestFails", 1);
  flag = CVodeGetNumNonlinSolvIters(mem, &nni);
  check_flag(&flag, "CVodeGetNumNonlinSolvIters", 1);
  flag = CVodeGetNumNonlinSolvConvFails(mem, &ncfn);
  check_flag(&flag, "CVodeGetNumNonlinSolvConvFails", 1);
  flag = CVodeGetNumJacEvals(mem, &nje);
  check_flag(&flag, "CVDlsGetNumJacEvals", 1);
  flag = CVodeGetNumLinRhsEvals(mem, &nfeLS);
  check_flag(&flag, "CVDlsGetNumRhsEvals", 1);
  flag = CVodeGetNumGEvals(mem, &nge);
  check_flag(&flag, "CVodeGetNumGEvals", 1);

  printf("\nFinal CVode Statistics:\n");
  printf("nst = %-6ld nfe  = %-6ld nsetups = %-6ld nfeLS = %-6ld nje = %ld\n", nst, nfe, nsetups,
         nfeLS, nje);
  printf("nni = %-6ld ncfn = %-6ld netf = %-6ld nge = %ld\n \n", nni, ncfn, netf, nge);
}

}  // namespace

void runIgnition(UserData* data, N_Vector sampleStore, N_Vector* yp) {
  N_Vector y = *yp;
  void* mem = CVodeCreate(CV_BDF, data->sunctx);
  check_flag(mem, "CVodeCreate", 0);
  int flag = CVodeSetUserData(mem, data);
  check_flag(&flag, "CVodeSetUserData", 1);
  flag = CVodeInit(mem, residue, 0.0, y);
  check_flag(&flag, "CVodeInit", 1);
  flag = CVodeSStolerances(mem, data->rtol, data->atol);
  check_flag(&flag, "CVodeSStolerances", 1);
  const IgnitionLinearSolver choice = chooseIgnitionLinearSolver(data, y);
  LinearSystem system = createLinearSystem(choice.kind, y, choice.entries, data->sunctx);
  check_flag(static_cast<void*>(system.LS), "createLinearSystem", 0);
  flag = CVodeSetLinearSolver(mem, system.LS, system.J);
  check_flag(&flag, "CVDlsSetLinearSolver", 1);
  flag = CVodeSetJacFn(mem, choice.rateDerivatives ? ignitionJacobian : nullptr);
  check_flag(&flag, "CVDlsSetJacFn", 1);

  storeSample(data, sampleStore, 0, y, 0.0);

  double t = 0.0;
  int sample = 1;
  int steps = 0;
  bool ignited = false;
  int early = 0;  // points noted before sampling starts
  int stepsTaken = 0;
  // Without an integrator there is nothing to step.
  bool ready = mem != nullptr && system.LS != nullptr;
  while (ready && t <= data->t1) {
    if (sample >= data->npts) {
      printf("Need more points!\n");
      printf("Hard-coded npts=%d not enough!\n", data->npts);
      data->ivpSuccess = false;
      break;
    }
    if (!ignited) {
      storeSample(data, sampleStore, sample, y, t);
      if (!data->cannotIgnite && NV_Ith_S(y, data->Tindex) >= data->Tign) {
        printf("Ignition Delay: %15.6es\n", t);
        data->results.ignitionDelay = t;
        ignited = true;
        data->ignited = true;
        data->ignitionDelay = t;
      }
    }
    // An absurd end time could otherwise step, and grow output.dat, for ever.
    if (stepsTaken == maxSolverSteps) {
      fflush(stdout);
      fprintf(stderr,
              "Error: the integration reached its limit of %d solver steps at t = %.6e s, before "
              "the end time %.6e s: it stops here and counts as failed\n",
              maxSolverSteps, t, data->t1);
      data->ivpSuccess = false;
      break;
    }
    flag = CVode(mem, data->t1, y, &t, CV_ONE_STEP);
    stepsTaken++;
    if (check_flag(&flag, "CVode", 1)) {
      data->ivpSuccess = false;
      break;
    }
    data->ivpSuccess = true;
    writeTimeHistoryRow(data, t, y);
    steps++;
    if (t > samplingStart && !ignited && steps % data->gridEvery == 0) {
      sample++;
      steps = 0;
    } else if (!ignited && steps % data->gridEvery == 0 &&
               // with -g 1 the first candidate is the initial state, point 0
               storePoint(data, sampleStore, sample)[data->tauIndex] > 0.0 &&
               2 * (early + 1) + fewGridPoints < data->sampleCapacity) {
      memcpy(storePoint(data, sampleStore, data->sampleCapacity - 1 - early),
             storePoint(data, sampleStore, sample), sizeof(double) * (data->nvar + 1));
      early++;
    }
  }

  if (ignited && early > 0 && data->ivpSuccess) {
    if (sample < fewGridPoints) {
      sample = insertEarlyPoints(data, sampleStore, sample, early, 0);
    } else if (data->gridEvery != defaultGridEvery && sample + 2 * early < data->sampleCapacity) {
      sample = insertEarlyPoints(data, sampleStore, sample, early,
                                 pointsTooEarly(data, sampleStore, early, data->ignitionDelay));
    }
  }
  data->npts = sample;
  data->NEQ = (data->nvar + 1) * data->npts;

  if (mem) {
    printStatistics(mem);
  }
  recordIgnitionRun(data, mem);
  if (data->results.cvode) {
    data->results.cvode->linearSolver =
        choice.kind == LinearSolverKind::sparse ? "sparse" : "dense";
    data->results.cvode->jacobian = choice.rateDerivatives ? "rate derivatives" : "differences";
  }
  CVodeFree(&mem);
  destroyLinearSystem(&system);
  endIgnitionLinearSolver(data);
  destroyVector(yp);
}
