#include "ignition_run.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <cvodes/cvodes.h>

#include "core/console.h"
#include "core/diagnostics.h"
#include "reactor/ignition_checkpoints.h"
#include "reactor/ignition_jacobian.h"
#include "reactor/reactor_integrator.h"
#include "reactor/time_history.h"
#include "core/check_flag.h"
#include "core/results.h"
#include "core/input_limits.h"
#include "core/memory_need.h"
#include "core/options.h"
#include "core/user_data.h"

namespace {

// Before sampling starts (t <= 1e-6 s) the ignition run still notes, beside
// the store, the points it would keep if sampling had started at 0.
// A fast ignition that kept fewer grid points than fewGridPoints gets them
// as well; so does a run on any grid other than the default one
// (keepsEarlyPoints), from earlyFraction of the delay on: on a grid that
// starts at 1 us the first interval would hold the whole radical build-up of
// a 10 us ignition, and the solver's first steps, far shorter, add nothing
// but round-off.
const int fewGridPoints = 10;
const double samplingStart = 1e-6;  // s

// The default grid keeps the points it was first defined with: after the
// initial state, every gridEvery-th solver step once t > samplingStart. Any
// other -g also keeps the earlier candidates from earlyFraction of the delay on.
bool keepsEarlyPoints(const Options& options) { return options.gridEvery != defaultGridEvery; }

// Early points before earlyPointsRoom's bounds are noted: the bounds of
// the fixed store they were first kept at the top of, so that a run keeps
// the points it kept then.
const int earlyPointsRoom = defaultSampleCapacity;

// The trajectory samples in the boundary value problem's shape: a store of
// points that doubles its room when a sample needs more (up to the run's
// limit, and only when the memory weighs out), and beside it the early
// points, noted before sampling starts.
class SampleStore {
 public:
  SampleStore(UserData* data, Vector* store)
      : data_(data), store_(store), pointSize_(data->layout.pointSize()) {}

  double* slot(long index) const { return values(*store_) + index * pointSize_; }
  double& tau(long index) const { return slot(index)[pointSize_ - 1]; }
  int capacity() const { return data_->layout.sampleCapacity; }

  // Room for `points`; false after saying why (the run's limit reached, or
  // the memory short).
  bool reserve(long points) {
    if (points <= capacity()) return true;
    const int limit = data_->limits.maxSamples;
    if (limit > 0 && points > limit) {
      printResult("Need more points!\n");
      printResult("Hard-coded npts=%d not enough!\n", limit);
      return false;
    }
    long room = std::max<long>(points, 2L * capacity());
    if (limit > 0) room = std::min<long>(room, limit);
    room = std::min<long>(room, INT_MAX / pointSize_);
    const char* what = "trajectory sample store";
    // The old store and the new one at once, while the samples move.
    const double bytes = static_cast<double>(room + capacity()) * pointSize_ * sizeof(double);
    if (points > room || !memoryFits(data_, what, bytes)) {
      if (points > room) reportMemoryShortfall(data_, what, bytes);
      return false;
    }
    Vector grown = newVector(room * pointSize_, data_->sunctx.get());
    if (!grown) {
      reportMemoryShortfall(data_, what, bytes);
      return false;
    }
    memcpy(values(grown), values(*store_), sizeof(double) * pointSize_ * capacity());
    *store_ = std::move(grown);
    data_->layout.sampleCapacity = static_cast<int>(room);
    return true;
  }

  void store(long index, N_Vector y, int neq, double t) const {
    memcpy(slot(index), N_VGetArrayPointer(y), sizeof(double) * neq);
    tau(index) = t;
  }

  void noteEarly(long index) { early_.insert(early_.end(), slot(index), slot(index) + pointSize_); }
  int early() const { return static_cast<int>(early_.size() / pointSize_); }
  double earlyTau(int j) const { return early_[(j + 1L) * pointSize_ - 1]; }

  // Puts the early points skip .. early - 1 between point 0 and the regular
  // points 1 .. kept - 1. Returns the new number of points (kept when there
  // is no room for them).
  int insertEarly(int kept, int skip) {
    const int moved = early() - skip;
    if (!reserve(static_cast<long>(kept) + moved)) return kept;
    memmove(slot(1 + moved), slot(1), sizeof(double) * pointSize_ * (kept - 1));
    memcpy(slot(1), &early_[static_cast<size_t>(skip) * pointSize_],
           sizeof(double) * pointSize_ * moved);
    return kept + moved;
  }

 private:
  UserData* data_;
  Vector* store_;
  int pointSize_;
  std::vector<double> early_;
};

// How many of the early points, earliest first, lie before earlyFraction of
// the ignition delay.
int pointsTooEarly(const SampleStore& store, double delay) {
  int skip = 0;
  while (skip < store.early() && store.earlyTau(skip) < earlyFraction * delay) {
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

void runIgnition(UserData* data, Vector* sampleStore, Vector* yp, IgnitionCheckpoints* keep) {
  const Options& o = data->options;
  const Layout& L = data->layout;
  N_Vector y = yp->get();
  if (keep) keep->interval = checkpointInterval(data);
  ReactorIntegrator in = createReactorIntegrator(data, y, keep ? keep->interval : 0);
  void* mem = in.mem.get();
  if (keep) keep->storing = in.ready();
  int flag = 0;

  SampleStore store(data, sampleStore);
  store.store(0, y, L.neq, 0.0);

  double t = 0.0;
  int sample = 1;
  int steps = 0;
  bool ignited = false;
  int stepsTaken = 0;
  bool success = false;
  // Without an integrator there is nothing to step.
  bool ready = in.ready();
  while (ready && t <= o.t1 && !stopRequested(data)) {
    if (!ignited && !store.reserve(sample + 1L)) {
      success = false;
      break;
    }
    if (!ignited) {
      store.store(sample, y, L.neq, t);
      if (!data->gates.cannotIgnite && NV_Ith_S(y, L.Tindex) >= data->results.Tign) {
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
    steps++;
    if (t > samplingStart && !ignited && steps % o.gridEvery == 0) {
      sample++;
      steps = 0;
    } else if (!ignited && steps % o.gridEvery == 0 &&
               // with -g 1 the first candidate is the initial state, point 0
               store.tau(sample) > 0.0 &&
               2 * (store.early() + 1) + fewGridPoints < earlyPointsRoom) {
      store.noteEarly(sample);
    }
  }

  if (ignited && store.early() > 0 && success) {
    if (sample < fewGridPoints) {
      sample = store.insertEarly(sample, 0);
    } else if (keepsEarlyPoints(o) && sample + 2 * store.early() < earlyPointsRoom) {
      sample = store.insertEarly(sample, pointsTooEarly(store, *data->results.ignitionDelay));
    }
  }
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
