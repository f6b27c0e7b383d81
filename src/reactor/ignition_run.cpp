#include "ignition_run.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include <cvodes/cvodes.h>

#include "core/console.h"
#include "core/diagnostics.h"
#include "reactor/ignition_checkpoints.h"
#include "reactor/ignition_events.h"
#include "reactor/ignition_jacobian.h"
#include "reactor/ignition_sampler.h"
#include "reactor/reactor_integrator.h"
#include "reactor/time_history.h"
#include "core/check_flag.h"
#include "core/results.h"
#include "core/input_limits.h"
#include "core/memory_need.h"
#include "core/options.h"
#include "core/user_data.h"

namespace {

// The default grid keeps the points it was first defined with: after the
// initial state, every gridEvery-th solver step once t > 1 us. Any other -g
// also keeps the earlier candidates from earlyFraction of the delay on.
bool keepsEarlyPoints(const Options& options) { return options.gridEvery != defaultGridEvery; }

// The sample store's growth for the sampler: a new vector of `points`
// points, weighed against the memory first, the old points copied into it;
// null after saying why (the run's limit of samples reached, or the memory
// short, which is the run's shortfall).
StoreGrowth growStore(UserData* data, Vector* store) {
  return [data, store](long points) -> double* {
    Layout& L = data->layout;
    const int limit = data->limits.maxSamples;
    if (limit > 0 && L.sampleCapacity >= limit) {
      printResult("Need more points!\n");
      printResult("Hard-coded npts=%d not enough!\n", limit);
      return nullptr;
    }
    if (limit > 0) points = std::min<long>(points, limit);
    const char* what = "trajectory sample store";
    // The old store and the new one at once, while the points move.
    const double bytes = (static_cast<double>(points) + L.sampleCapacity) * L.pointSize() * 8.0;
    if (points > INT_MAX / L.pointSize()) {
      reportMemoryShortfall(data, what, bytes);
      return nullptr;
    }
    if (!memoryFits(data, what, bytes)) return nullptr;
    Vector grown = newVector(points * L.pointSize(), data->sunctx.get());
    if (!grown) {
      reportMemoryShortfall(data, what, bytes);
      return nullptr;
    }
    memcpy(values(grown), values(*store), sizeof(double) * L.pointSize() * L.sampleCapacity);
    *store = std::move(grown);
    L.sampleCapacity = static_cast<int>(points);
    return values(*store);
  };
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
  if (keep) {
    keep->storing = in.ready();
    keep->solver = in.choice;
  }
  int flag = 0;

  IgnitionEvents events(data);
  SamplingRule rule;
  rule.gridEvery = o.gridEvery;
  rule.keepsEarlyPoints = keepsEarlyPoints(o);
  rule.Tign = data->results.Tign;
  rule.canIgnite = !data->gates.cannotIgnite && events.thresholdArmed();
  rule.earlyRoom = defaultSampleCapacity;
  IgnitionSampler sampler(values(*sampleStore), L.pointSize(), L.sampleCapacity, rule,
                          growStore(data, sampleStore));
  sampler.start(N_VGetArrayPointer(y));

  double t = 0.0;
  int stepsTaken = 0;
  bool success = false;
  // Without an integrator there is nothing to step.
  bool ready = in.ready();
  while (ready && t <= o.t1 && !stopRequested(data)) {
    // growStore says why.
    if (sampler.full()) {
      success = false;
      break;
    }
    if (sampler.offer(t, N_VGetArrayPointer(y))) {
      printResult("Ignition Delay: %15.6es\n", t);
      data->results.ignitionDelay = t;
      if (keep) {
        keep->stepsToIgnition = stepsTaken;
        locateCrossing(data, mem, keep);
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
    // A volume history's threshold, from the end of compression on.
    if (!rule.canIgnite && events.thresholdArmed() && !data->gates.cannotIgnite) {
      rule.canIgnite = true;
      sampler.setThreshold(data->results.Tign);
    }
    sampler.stepped(t);
  }

  const int kept = sampler.finish(success);
  if (success) events.finish();
  data->gates.ivpSuccess = success;
  data->results.samplesKept = kept;
  data->results.ignitionRan = true;
  if (mem) {
    CvodeStatistics statistics = readCvodeStatistics(mem);
    // GMRES's Jacobians are its preconditioner's.
    if (in.choice.krylov && in.krylov.preconditioner) {
      statistics.nje = in.krylov.preconditioner->jacobians;
    }
    printStatistics(statistics);
    data->results.cvode = statistics;
  }
  if (data->results.cvode) {
    data->results.cvode->linearSolver = in.choice.krylov                             ? "gmres"
                                        : in.choice.kind == LinearSolverKind::sparse ? "sparse"
                                                                                     : "dense";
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
