#include "integration_adjoint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include <cvodes/cvodes.h>
#include <malloc.h>

#include "bvp/bvp_gate.h"
#include "cantera/base/ctexceptions.h"
#include "core/console.h"
#include "core/check_flag.h"
#include "core/constants.h"
#include "core/diagnostics.h"
#include "core/ideal_gas_mix.h"
#include "core/input_limits.h"
#include "core/output_files.h"
#include "core/user_data.h"
#include "reactor/ignition_checkpoints.h"
#include "reactor/ignition_run.h"
#include "reactor/reactor_adjoint.h"
#include "reactor/reactor_equations.h"
#include "reactor/run_reactor.h"
#include "sensitivity/adjoint_terminal.h"
#include "sensitivity/production_weights.h"
#include "sensitivity/sensitivity_analysis.h"
#include "sensitivity/ranked_report.h"
#include "sensitivity/sensitivity_density.h"
#include "sensitivity/sensitivity_reports.h"
#include "sensitivity/thermo_sensitivities.h"
#include "core/rate_errors.h"
#include "core/output_names.h"

namespace {

// The backward tolerances: relative as the run's own, but no tighter than
// this (S_k then moves by less than 5e-5 relative against a far tighter
// backward integration, measured on h2o2 and gri30); absolute, per slot,
// this fraction of the relative tolerance times the scale of lambda for a
// change of tau by tau itself: tau / Tign for the temperature, tau for a
// mass fraction.
const double loosestAdjointRelativeTolerance = 1e-6;
const double adjointAbsoluteFraction = 1e-3;
// The second backward pass of the error estimate: both tolerances this many
// times looser (error_estimate.h: the S_k's errors scale with them).
const double estimateTolerancesLooser = 10.0;

// The backward integration's user data: the reactor linearisation that its
// right-hand side and Jacobian read, then what the quadratures need.
struct Quadratures : ReactorLinearisation {
  bool thermo = false;
  std::vector<double> rop, qr, g, G, thermoTerms;
};

// CVQuadRhsFnB: -lambda . d rates/dp for every reaction (then, with
// --thermo, every species), so that the quadratures, integrated from tau
// down to t, grow by lambda . d rates/dp.
int quadratureRhs(double t, N_Vector y, N_Vector yB, N_Vector qBdot, void* user) {
  auto* w = static_cast<Quadratures*>(static_cast<ReactorLinearisation*>(user));
  UserData* data = w->data;
  const double* yv = N_VGetArrayPointer(y);
  const double* l = N_VGetArrayPointer(yB);
  double* out = N_VGetArrayPointer(qBdot);
  try {
    // CVODES takes the quadratures at the end of a step, where the last
    // right-hand side linearised the reactor: its rates of progress and
    // properties are at hand (not with --thermo, which needs more of the state).
    const bool linearised = w->valid && w->t == t && !w->thermo;
    // Otherwise the scratch is closed at t before the reactor takes its view
    // of it (a moving volume's density).
    const double P = linearised ? 0.0 : reactorPressureAt(data, t);
    const Reactor reactor = reactorOf(data);
    ReactorPoint p;
    const double* q = w->q.data();
    if (linearised) {
      p = linearisedPoint(*w, yv[Layout::Tindex]);
    } else {
      setReactorState(reactor, yv[Layout::Tindex], yv + Layout::Yindex, P);
      p = readReactorPoint(reactor);
      data->gas->getNetRatesOfProgress(w->rop.data());
      q = w->rop.data();
    }
    sourceTermsTranspose(reactor, p, l, w->g.data());
    reactionWeights(w->nu, w->g.data(), w->G.data());
    const int nrxns = data->layout.nrxns;
    for (int k = 0; k < nrxns; k++) out[k] = -q[k] * w->G[k];
    if (w->thermo) {
      data->gas->getRevRatesOfProgress(w->qr.data());
      thermoIntegrand(data, w->nu, p, q, w->qr.data(), w->G.data(), l[Layout::Tindex],
                      w->thermoTerms.data());
      for (int i = 0; i < data->layout.nsp; i++) out[nrxns + i] = -w->thermoTerms[i];
    }
  } catch (Cantera::CanteraError& err) {
    reportRateError(data, err);
    return -1;
  }
  return 0;
}

// What the backward pass leaves: the quadratures at t = 0 and, for the
// density, the time, temperature and reaction quadratures at the end of
// every backward step (from tau down to 0).
struct BackwardPass {
  bool ok = false;
  std::vector<double> integrals;
  std::vector<double> times, temperatures;
  // One vector per step, so that the record never holds twice its size
  // while it grows (7,171 species: 38,324 quadratures a step).
  std::vector<std::vector<double>> snapshots;
  // The reaction quadratures of the looser second pass, for the estimate.
  std::vector<double> looser;
};

void recordStatistics(UserData* data, void* memB) {
  const CvodeStatistics s = readCvodeStatistics(memB);
  data->results.adjoint = s;
  printOut("\nFinal CVODES Adjoint Statistics:\n");
  printOut("nst = %-6ld nfe  = %-6ld nsetups = %-6ld nje = %ld\n", s.nst, s.nfe, s.nsetups, s.nje);
  printOut("nni = %-6ld ncfn = %-6ld netf = %ld\n", s.nni, s.ncfn, s.netf);
}

// The calls in turn up to the first that fails (check_flag reports it).
bool allSucceed(std::initializer_list<std::pair<const char*, std::function<int()>>> calls) {
  for (const auto& [name, call] : calls) {
    int flag = call();
    if (check_flag(&flag, name, 1)) return false;
  }
  return true;
}

// The backward problem's vectors and solver: lambda, the quadratures, the
// absolute tolerances, the forward state, the Newton matrix and its solver
// (of the forward run's kind: sparse where the run was, `entries` its
// matrix's size).
struct BackwardProblem {
  Vector yB, qB, atolB, y;
  LinearSystem system;
  int which = -1;

  BackwardProblem(UserData* data, int nq, LinearSolverKind kind, long entries) {
    const int n = data->layout.neq;
    SUNContext ctx = data->sunctx.get();
    for (Vector* v : {&yB, &atolB, &y}) *v = newVector(n, ctx);
    qB = newVector(nq, ctx);
    if (yB) system = createAdjointLinearSystem(kind, yB.get(), entries, ctx);
  }
  bool ready() const { return yB && qB && atolB && y && system.J && system.LS; }
};

// Starts the backward problem at tau: lambda(tau) the terminal condition, the
// quadratures 0, the tolerances (`looser` times the run's), the Jacobian and
// w as the user data. A problem started before starts again (CVodeReInitB)
// along the same checkpoints.
bool startBackward(UserData* data, void* mem, double tau, const AdjointTerminal& terminal,
                   Quadratures* w, BackwardProblem* b, double looser = 1.0) {
  if (!b->ready()) return false;
  N_Vector yB = b->yB.get(), qB = b->qB.get(), atolB = b->atolB.get();
  std::copy(terminal.lambda.begin(), terminal.lambda.end(), values(b->yB));
  N_VConst(0.0, qB);
  const double rtolB = looser * std::max(data->options.rtol, loosestAdjointRelativeTolerance);
  N_VConst(adjointAbsoluteFraction * rtolB * tau, atolB);
  NV_Ith_S(atolB, Layout::Tindex) = adjointAbsoluteFraction * rtolB * tau / data->results.Tign;
  int& which = b->which;
  if (which >= 0) {
    return allSucceed({
        {"CVodeReInitB", [&] { return CVodeReInitB(mem, which, tau, yB); }},
        {"CVodeSVtolerancesB", [&] { return CVodeSVtolerancesB(mem, which, rtolB, atolB); }},
        {"CVodeQuadReInitB", [&] { return CVodeQuadReInitB(mem, which, qB); }},
    });
  }
  return allSucceed({
      {"CVodeCreateB", [&] { return CVodeCreateB(mem, CV_BDF, &which); }},
      {"CVodeInitB", [&] { return CVodeInitB(mem, which, reactorAdjointRhs, tau, yB); }},
      {"CVodeSVtolerancesB", [&] { return CVodeSVtolerancesB(mem, which, rtolB, atolB); }},
      {"CVodeSetUserDataB",
       [&] { return CVodeSetUserDataB(mem, which, static_cast<ReactorLinearisation*>(w)); }},
      {"CVodeSetLinearSolverB",
       [&] { return CVodeSetLinearSolverB(mem, which, b->system.LS.get(), b->system.J.get()); }},
      {"CVodeSetJacFnB", [&] { return CVodeSetJacFnB(mem, which, reactorAdjointJacobian); }},
      {"CVodeQuadInitB", [&] { return CVodeQuadInitB(mem, which, quadratureRhs, qB); }},
  });
}

// Steps the started problem b from tau down to 0, each step's end noted in
// *pass (when given). False when a step fails or the step limit is reached
// (said so).
bool stepBackward(UserData* data, void* mem, double tau, BackwardProblem* b, BackwardPass* pass,
                  const std::vector<AdjointJump>& jumps) {
  const Layout& L = data->layout;
  double tB = tau;
  size_t next = 0;  // the next jump, latest first
  for (int steps = 0; tB > 0.0 && !stopRequested(data); steps++) {
    if (steps == data->limits.maxSolverSteps) {
      printDiagnostic(
          "Error: the adjoint integration reached its limit of %d solver steps at t = %.6e s: "
          "no sensitivities are computed\n",
          data->limits.maxSolverSteps, tB);
      return false;
    }
    int flag = CVodeB(mem, 0.0, CV_ONE_STEP);
    if (check_flag(&flag, "CVodeB", 1)) return false;
    flag = CVodeGetQuadB(mem, b->which, &tB, b->qB.get());
    if (check_flag(&flag, "CVodeGetQuadB", 1)) return false;
    if (next < jumps.size() && tB <= jumps[next].t) {
      // The step passed a jump: lambda and the quadratures at its time, the
      // jump added, and the pass restarted there.
      const AdjointJump& jump = jumps[next++];
      void* memB = CVodeGetAdjCVodeBmem(mem, b->which);
      if (!allSucceed({
              {"CVodeGetDky", [&] { return CVodeGetDky(memB, jump.t, 0, b->yB.get()); }},
              {"CVodeGetQuadDky", [&] { return CVodeGetQuadDky(memB, jump.t, 0, b->qB.get()); }},
          })) {
        return false;
      }
      double* l = values(b->yB);
      for (size_t i = 0; i < jump.dLambda.size(); i++) l[i] += jump.dLambda[i];
      tB = jump.t;
      if (!allSucceed({
              {"CVodeReInitB", [&] { return CVodeReInitB(mem, b->which, tB, b->yB.get()); }},
              {"CVodeQuadReInitB", [&] { return CVodeQuadReInitB(mem, b->which, b->qB.get()); }},
          })) {
        return false;
      }
    }
    if (!pass) continue;
    flag = CVodeGetAdjY(mem, tB, b->y.get());
    pass->times.push_back(tB);
    pass->temperatures.push_back(flag == CV_SUCCESS ? values(b->y)[L.Tindex] : NAN);
    const double* qv = values(b->qB);
    pass->snapshots.emplace_back(qv, qv + L.nrxns);
  }
  return true;
}

// Cantera assembles its rate derivatives afresh at every backward step, in
// blocks of megabytes on large mechanisms, which glibc maps and unmaps (or
// trims from the heap's top) each time: page faults took a quarter of
// n-hexadecane's adjoint (2,115 species; 10.9 s, 7.7 s with the blocks kept).
// They stay in the heap from here on, for the rest of the process.
void keepLargeBlocksInTheHeap() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// Integrates lambda and the quadratures from tau to 0, one step at a time;
// then, for the error estimate, once more at looser tolerances.
BackwardPass integrateBackward(UserData* data, IgnitionCheckpoints* keep,
                               const AdjointTerminal& terminal) {
  const Layout& L = data->layout;
  keepLargeBlocksInTheHeap();
  BackwardPass pass;
  void* mem = keep->integrator.mem.get();
  const int nq = L.nrxns + (data->options.thermoSensitivities ? L.nsp : 0);
  const double tau = keep->crossing;
  Quadratures w;
  w.data = data;
  w.nu = data->gas->netStoichCoeffs();
  w.nu.makeCompressed();
  w.thermo = data->options.thermoSensitivities;
  w.rop.resize(L.nrxns);
  w.qr.resize(L.nrxns);
  w.G.resize(L.nrxns);
  w.g.resize(L.nsp);
  w.thermoTerms.resize(L.nsp);
  const IgnitionLinearSolver& forward = keep->solver;
  w.kind = forward.rateDerivatives ? forward.kind : LinearSolverKind::dense;
  BackwardProblem b(data, nq, w.kind, forward.entries);
  if (!startBackward(data, mem, tau, terminal, &w, &b)) return pass;
  pass.times.push_back(tau);
  pass.temperatures.push_back(keep->yCrossing[L.Tindex]);
  pass.snapshots.emplace_back(L.nrxns, 0.0);
  bool ok = stepBackward(data, mem, tau, &b, &pass, terminal.jumps);
  recordStatistics(data, CVodeGetAdjCVodeBmem(mem, b.which));
  if (!ok) return pass;
  const double* qv = values(b.qB);
  pass.integrals.assign(qv, qv + nq);
  pass.ok = true;
  // The estimate's pass, silent; without it no estimate, the S_k as they are.
  if (data->options.errorEstimate &&
      startBackward(data, mem, tau, terminal, &w, &b, estimateTolerancesLooser) &&
      stepBackward(data, mem, tau, &b, nullptr, terminal.jumps)) {
    pass.looser.assign(qv, qv + L.nrxns);
  }
  return pass;
}

// sensitivityDensity.dat from the steps of the backward pass, earliest first.
std::string windowTable(const BackwardPass& pass, double tau,
                        const std::vector<RankedSensitivity>& shown,
                        const std::vector<int>& reactions) {
  const size_t nw = pass.times.size() - 1, n = reactions.size();
  std::vector<double> times(nw), temperatures(nw), density(nw * n);
  for (size_t w = 0; w < nw; w++) {
    // Window w runs from the end of backward step m to the end of step m - 1.
    const size_t m = nw - w;
    times[w] = pass.times[m - 1];
    temperatures[w] = pass.temperatures[m - 1];
    const double* earlier = pass.snapshots[m].data();
    const double* later = pass.snapshots[m - 1].data();
    for (size_t j = 0; j < n; j++) {
      density[w * n + j] = (earlier[reactions[j]] - later[reactions[j]]) / tau;
    }
  }
  return densityTable(shown, times, temperatures, density);
}

void reportAll(UserData* data, const BackwardPass& pass, const AdjointTerminal& terminal,
               double Tdot) {
  const int nrxns = data->layout.nrxns, nsp = data->layout.nsp;
  const double tau = terminal.delay;
  auto direct = [&](int k) { return terminal.direct.empty() ? 0.0 : terminal.direct[k]; };
  std::vector<double> ignSens(nrxns, 0.0);
  std::vector<int> rxnOrder(nrxns, 0);
  for (int k = 0; k < nrxns; k++) {
    if (!reportReaction(data, k, (pass.integrals[k] + direct(k)) / tau, nullptr, nullptr, ignSens,
                        rxnOrder)) {
      return;
    }
  }
  if (!data->gates.sensSuccess) return;
  if (!pass.looser.empty()) {
    std::vector<double> S(nrxns);
    for (int k = 0; k < nrxns; k++) S[k] = (pass.looser[k] + direct(k)) / tau;
    data->results.errorReference =
        ErrorReference{"backward tolerances 10x looser", std::move(S), estimateTolerancesLooser};
  }
  writeIgnitionSensitivities(data, ignSens.data(), rxnOrder.data());
  reportRankedSensitivities(data, ignSens);
  reportSensitivityDensityFrom(
      data, [&](const std::vector<RankedSensitivity>& shown, const std::vector<int>& reactions) {
        return windowTable(pass, tau, shown, reactions);
      });
  if (data->options.thermoSensitivities) {
    reportThermoSensitivitiesFrom(data, [&](const std::vector<double>& dTeq) {
      std::vector<double> S(nsp);
      for (int i = 0; i < nsp; i++) {
        S[i] = (pass.integrals[nrxns + i] + ignitionFraction * dTeq[i] / Tdot) / tau *
               kilojoulePerMole;
      }
      return S;
    });
  }
}

// The temperature rate at the crossing, or NaN when the gas rejects the state.
double temperatureRate(UserData* data, const IgnitionCheckpoints* keep) {
  std::vector<double> rates(data->layout.nvar);
  const double* y = keep->yCrossing.data();
  try {
    const double P = reactorPressureAt(data, keep->crossing);
    reactorRates(reactorOf(data), y[Layout::Tindex], y + Layout::Yindex, P, data->scratch.dPdt,
                 rates.data());
  } catch (Cantera::CanteraError& err) {
    reportRateError(data, err);
    return NAN;
  }
  return rates[Layout::Tindex];
}

// A definition's terminal condition, after the second integration to its
// event (and the earlier times it depends on).
AdjointTerminal definitionTerminal(UserData* data, IgnitionCheckpoints* keep) {
  const std::vector<double> times = terminalTimes(data);
  std::vector<std::vector<double>> ys;
  AdjointTerminal terminal;
  terminal.why = "the second integration to the definition's event failed";
  if (integrateThrough(data, keep, times, &ys) != 0) return terminal;
  std::vector<ForwardState> states;
  for (size_t i = 0; i < times.size(); i++) states.push_back({times[i], ys[i]});
  try {
    terminal = terminalCondition(data, states);
  } catch (Cantera::CanteraError& err) {
    printOut("Error:\n%s\n", err.what());
    terminal.ok = false;
    terminal.why = "the gas rejected a state of the terminal condition";
  }
  return terminal;
}

}  // namespace

bool adjointOfDefinition(const Options& o) {
  return !isThresholdDefinition(o.ignition) || followsVolumeHistory(o);
}

void runIntegrationAdjoint(UserData* data, IgnitionCheckpoints* keep) {
  Results& r = data->results;
  const bool own = adjointOfDefinition(data->options);
  const bool reached = own ? r.definitionEvent.has_value() : keep->crossed;
  // An integration that stopped before t1 has no trajectory to go back along.
  BvpSkip why = !data->gates.ivpSuccess    ? boundaryValueSkip(data)
                : data->gates.cannotIgnite ? BvpSkip::noHeatRelease
                : keep->noMemory           ? BvpSkip::noMemory
                : !reached                 ? BvpSkip::noIgnition
                                           : BvpSkip::none;
  if (why != BvpSkip::none) {
    r.adjointSkipped = boundaryValueSkipWord(why);
    printResult("%s: skipping the adjoint integration and the sensitivities\n",
                why == BvpSkip::noMemory ? "Not enough memory for the adjoint integration"
                                         : boundaryValueSkipReason(why));
    return;
  }
  r.adjointAttempted = true;
  const int nrxns = data->layout.nrxns, nvar = data->layout.nvar;
  AdjointTerminal terminal;
  double Tdot = NAN;
  if (own) {
    terminal = definitionTerminal(data, keep);
    r.adjointDelay = *r.definitionDelay;
    printOut("\n");
    printResult("Adjoint Ignition Delay (%s): %15.6es\n", data->options.ignition.text.c_str(),
                *r.adjointDelay);
  } else {
    const double tau = keep->crossing;
    r.adjointDelay = tau;
    printOut("\n");
    printResult("Adjoint Ignition Delay (T = Tign): %15.6es\n", tau);
    Tdot = temperatureRate(data, keep);
    if (std::isfinite(Tdot) && Tdot > 0.0) {
      // lambda(tau) = -e_T / Tdot.
      terminal.lambda.assign(nvar, 0.0);
      terminal.lambda[Layout::Tindex] = -1.0 / Tdot;
      terminal.start = terminal.delay = tau;
      terminal.ok = true;
    }
  }
  BackwardPass pass;
  if (nrxns > 0 && terminal.ok) {
    pass = integrateBackward(data, keep, terminal);
  } else if (nrxns > 0 && own) {
    printDiagnostic("Error: %s: no sensitivities are computed\n", terminal.why);
  } else if (nrxns > 0) {
    printDiagnostic(
        "Error: the temperature does not rise where it crosses Tign (dT/dt = %g K/s): no "
        "sensitivities are computed\n",
        Tdot);
  }
  r.adjointSolved = pass.ok;
  printOut("\nRunning Sensitivity Analysis...\n");
  if (pass.ok) reportAll(data, pass, terminal, Tdot);
  closeOutputFile(data, &data->outputs.ignSensFile, ignitionSensitivitiesName);
  closeOutputFile(data, &data->outputs.speciesSensFile, speciesSensitivitiesName);
}
