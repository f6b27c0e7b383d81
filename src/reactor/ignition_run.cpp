#include "ignition_run.h"

#include <cstdio>
#include <cstring>

#include <utility>

#include <cvodes/cvodes.h>

#include "core/console.h"
#include "core/diagnostics.h"
#include "reactor/ignition_checkpoints.h"
#include "reactor/ignition_events.h"
#include "reactor/ignition_jacobian.h"
#include "reactor/reactor_integrator.h"
#include "reactor/time_history.h"
#include "core/check_flag.h"
#include "core/results.h"
#include "core/input_limits.h"
#include "core/user_data.h"

namespace {

// Before sampling starts (t <= 1e-6 s) the ignition run still notes, at the
// top of the store, the points it would keep if sampling had started at 0.
// A fast ignition that kept fewer grid points than fewGridPoints gets them
// as well; so does a run on any grid other than the default one
// (keepsEarlyPoints), from earlyFraction of the delay on: on a grid that
// starts at 1 us the first interval would hold the whole radical build-up of
// a 10 us ignition, and the solver's first steps, far shorter, add nothing
// but round-off. The early slots stay clear of the regular points and of the
// room that moving those up needs.
const int fewGridPoints = 10;
const double samplingStart = 1e-6;  // s

// The default grid keeps the points it was first defined with: after the
// initial state, every gridEvery-th solver step once t > samplingStart. Any
// other -g also keeps the earlier candidates from earlyFraction of the delay on.
bool keepsEarlyPoints(const Options& options) { return options.gridEvery != defaultGridEvery; }

// The sample store: capacity points of the boundary value problem's shape.
struct SampleStore {
  GridPoints<double> points;
  int capacity;
  int pointSize;

  double* slot(long index) const { return points.point(static_cast<int>(index)); }
  void copy(long to, long from) const { memcpy(slot(to), slot(from), sizeof(double) * pointSize); }
};

void storeSample(const SampleStore& store, int index, N_Vector y, int neq, double t) {
  memcpy(store.slot(index), N_VGetArrayPointer(y), sizeof(double) * neq);
  store.points.tau(index) = t;
}

// Puts the early points skip + 1 .. early between point 0 and the regular
// points 1 .. kept - 1; the early points lie at the top of the store,
// earliest last slot first. Returns the new number of points.
int insertEarlyPoints(const SampleStore& store, int kept, int early, int skip) {
  const long top = store.capacity - 1 - skip;
  early -= skip;
  memmove(store.slot(1 + early), store.slot(1), sizeof(double) * store.pointSize * (kept - 1));
  for (int j = 0; j < early; j++) {
    store.copy(1 + j, top - j);
  }
  return kept + early;
}

// How many of the early points, earliest first, lie before earlyFraction of
// the ignition delay.
int pointsTooEarly(const SampleStore& store, int early, double delay) {
  const long top = store.capacity - 1;
  int skip = 0;
  while (skip < early && store.points.tau(static_cast<int>(top - skip)) < earlyFraction * delay) {
    skip++;
  }
  return skip;
}

void printStatistics(const CvodeStatistics& s) {
  printOut("\nFinal CVode Statistics:\n");
  printOut("nst = %-6ld nfe  = %-6ld nsetups = %-6ld nfeLS = %-6ld nje = %ld\n", s.nst, s.nfe,
           s.nsetups, s.nfeLS, s.nje);
  printOut("nni = %-6ld ncfn = %-6ld netf = %-6ld nge = %ld\n \n", s.nni, s.ncfn, s.netf, s.nge);
}

}  // namespace

void runIgnition(UserData* data, N_Vector sampleStore, Vector* yp, IgnitionCheckpoints* keep) {
  const Options& o = data->options;
  const Layout& L = data->layout;
  N_Vector y = yp->get();
  if (keep) keep->interval = checkpointInterval(data);
  ReactorIntegrator in = createReactorIntegrator(data, y, keep ? keep->interval : 0);
  void* mem = in.mem.get();
  if (keep) keep->storing = in.ready();
  int flag = 0;

  const SampleStore store{L.points(N_VGetArrayPointer(sampleStore)), L.sampleCapacity,
                          L.pointSize()};
  storeSample(store, 0, y, L.neq, 0.0);

  double t = 0.0;
  int sample = 1;
  int steps = 0;
  bool ignited = false;
  int early = 0;  // points noted before sampling starts
  int stepsTaken = 0;
  bool success = false;
  IgnitionEvents events(data);
  // Without an integrator there is nothing to step.
  bool ready = in.ready();
  while (ready && t <= o.t1 && !stopRequested(data)) {
    if (sample >= L.sampleCapacity) {
      printResult("Need more points!\n");
      printResult("Hard-coded npts=%d not enough!\n", L.sampleCapacity);
      success = false;
      break;
    }
    if (!ignited) {
      storeSample(store, sample, y, L.neq, t);
      if (!data->gates.cannotIgnite && events.thresholdArmed() &&
          NV_Ith_S(y, L.Tindex) >= data->results.Tign) {
        printResult("Ignition Delay: %15.6es\n", t);
        data->results.ignitionDelay = t;
        ignited = true;
        if (keep) {
          keep->stepsToIgnition = stepsTaken;
          locateCrossing(data, mem, keep);
        }
      }
    }
    // An absurd end time could otherwise step, and grow output.dat, for ever.
    if (stepsTaken == data->limits.maxSolverSteps) {
      printDiagnostic(
          "Error: the integration reached its limit of %d solver steps at t = %.6e s, before "
          "the end time %.6e s: it stops here and counts as failed\n",
          data->limits.maxSolverSteps, t, o.t1);
      success = false;
      break;
    }
    flag = stepIgnitionRun(mem, o.t1, y, &t, keep);
    stepsTaken++;
    if (check_flag(&flag, "CVode", 1)) {
      success = false;
      break;
    }
    success = true;
    writeTimeHistoryRow(data, t, y);
    events.afterStep(mem, t);
    steps++;
    if (t > samplingStart && !ignited && steps % o.gridEvery == 0) {
      sample++;
      steps = 0;
    } else if (!ignited && steps % o.gridEvery == 0 &&
               // with -g 1 the first candidate is the initial state, point 0
               store.points.tau(sample) > 0.0 &&
               2 * (early + 1) + fewGridPoints < L.sampleCapacity) {
      store.copy(L.sampleCapacity - 1 - early, sample);
      early++;
    }
  }

  if (ignited && early > 0 && success) {
    if (sample < fewGridPoints) {
      sample = insertEarlyPoints(store, sample, early, 0);
    } else if (keepsEarlyPoints(o) && sample + 2 * early < L.sampleCapacity) {
      sample = insertEarlyPoints(store, sample, early,
                                 pointsTooEarly(store, early, *data->results.ignitionDelay));
    }
  }
  if (success) events.finish();
  data->gates.ivpSuccess = success;
  data->results.samplesKept = sample;
  data->results.ignitionRan = true;
  if (mem) {
    CvodeStatistics statistics = readCvodeStatistics(mem);
    printStatistics(statistics);
    data->results.cvode = statistics;
  }
  if (data->results.cvode) {
    data->results.cvode->linearSolver =
        in.choice.kind == LinearSolverKind::sparse ? "sparse" : "dense";
    data->results.cvode->jacobian = in.choice.rateDerivatives ? "rate derivatives" : "differences";
  }
  // The backward pass integrates with the integrator again.
  if (keep && keep->crossed) keep->integrator = std::move(in);
  releaseReactorIntegrator(&in);
  yp->reset();
}

CvodeStatistics readCvodeStatistics(void* mem) {
  using S = CvodeStatistics;
  static const StatisticGetter<S> getters[] = {
      {CVodeGetNumSteps, "CVodeGetNumSteps", &S::nst},
      {CVodeGetNumRhsEvals, "CVodeGetNumRhsEvals", &S::nfe},
      {CVodeGetNumLinSolvSetups, "CVodeGetNumLinSolvSetups", &S::nsetups},
      {CVodeGetNumErrTestFails, "CVodeGetNumErrTestFails", &S::netf},
      {CVodeGetNumNonlinSolvIters, "CVodeGetNumNonlinSolvIters", &S::nni},
      {CVodeGetNumNonlinSolvConvFails, "CVodeGetNumNonlinSolvConvFails", &S::ncfn},
      {CVodeGetNumJacEvals, "CVDlsGetNumJacEvals", &S::nje},
      {CVodeGetNumLinRhsEvals, "CVDlsGetNumRhsEvals", &S::nfeLS},
      {CVodeGetNumGEvals, "CVodeGetNumGEvals", &S::nge}};
  S s;
  ::readStatistics(mem, getters, &s);
  return s;
}
