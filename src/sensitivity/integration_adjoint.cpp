#include "integration_adjoint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include <cvodes/cvodes.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "bvp/bvp_gate.h"
#include "cantera/base/ctexceptions.h"
#include "core/check_flag.h"
#include "core/ideal_gas_mix.h"
#include "core/input_limits.h"
#include "core/output_files.h"
#include "core/user_data.h"
#include "numerics/dense_lu_solver.h"
#include "numerics/dense_matrix_ops.h"
#include "reactor/ignition_checkpoints.h"
#include "reactor/reactor_adjoint.h"
#include "reactor/reactor_equations.h"
#include "sensitivity/production_weights.h"
#include "sensitivity/ranked_report.h"
#include "sensitivity/sensitivity_density.h"
#include "sensitivity/sensitivity_reports.h"
#include "sensitivity/thermo_sensitivities.h"

namespace {

// The backward tolerances: relative as the run's own, but no tighter than
// this (S_k then moves by less than 5e-5 relative against a far tighter
// backward integration, measured on h2o2 and gri30); absolute, per slot,
// this fraction of the relative tolerance times the scale of lambda for a
// change of tau by tau itself: tau / Tign for the temperature, tau for a
// mass fraction.
const double loosestAdjointRelativeTolerance = 1e-6;
const double adjointAbsoluteFraction = 1e-3;

// The backward integration's user data: the reactor linearisation that its
// right-hand side and Jacobian read, then what the quadratures need.
struct Quadratures : ReactorLinearisation {
  Eigen::SparseMatrix<double> nu;
  bool thermo = false;
  std::vector<double> q, qr, g, G, terms;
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
    setReactorState(data, yv[data->Tindex], yv + data->Yindex, reactorPressureAt(data, t));
    ReactorPoint p = readReactorPoint(data);
    data->gas->getNetRatesOfProgress(w->q.data());
    productionWeightsAt(data, p, l, w->g.data());
    reactionWeights(w->nu, w->g.data(), w->G.data());
    for (int k = 0; k < data->nrxns; k++) out[k] = -w->q[k] * w->G[k];
    if (w->thermo) {
      data->gas->getRevRatesOfProgress(w->qr.data());
      thermoIntegrand(data, w->nu, p, w->q.data(), w->qr.data(), w->G.data(), l[data->Tindex],
                      w->terms.data());
      for (int i = 0; i < data->nsp; i++) out[data->nrxns + i] = -w->terms[i];
    }
  } catch (Cantera::CanteraError& err) {
    printf("Error:\n%s\n", err.what());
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
  std::vector<double> times, temperatures, snapshots;
};

void recordStatistics(UserData* data, void* memB) {
  const CvodeStatistics s = readCvodeStatistics(memB);
  data->results.adjoint = s;
  printf("\nFinal CVODES Adjoint Statistics:\n");
  printf("nst = %-6ld nfe  = %-6ld nsetups = %-6ld nje = %ld\n", s.nst, s.nfe, s.nsetups, s.nje);
  printf("nni = %-6ld ncfn = %-6ld netf = %ld\n", s.nni, s.ncfn, s.netf);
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
// absolute tolerances, the forward state, the Newton matrix and its LU.
struct BackwardProblem {
  N_Vector yB = nullptr, qB = nullptr, atolB = nullptr, y = nullptr;
  SUNMatrix AB = nullptr;
  SUNLinearSolver LS = nullptr;
  int which = -1;

  BackwardProblem(UserData* data, int nq) {
    const int n = data->neq;
    for (N_Vector* v : {&yB, &atolB, &y}) *v = N_VNew_Serial(n, data->sunctx);
    qB = N_VNew_Serial(nq, data->sunctx);
    AB = SUNDenseMatrix(n, n, data->sunctx);
    if (yB && AB) LS = denseLuSolver(yB, AB, data->sunctx);
  }
  ~BackwardProblem() {
    for (N_Vector* v : {&yB, &qB, &atolB, &y}) destroyVector(v);
    SUNLinSolFree(LS);
    SUNMatDestroy(AB);
  }
  bool ready() const { return yB && qB && atolB && y && AB && LS; }
};

// Starts the backward problem at tau: lambda(tau) = -e_T / Tdot, the
// quadratures 0, the tolerances, the Jacobian and w as the user data.
bool startBackward(UserData* data, void* mem, double tau, double Tdot, Quadratures* w,
                   BackwardProblem* b) {
  if (!b->ready()) return false;
  N_VConst(0.0, b->yB);
  NV_Ith_S(b->yB, data->Tindex) = -1.0 / Tdot;
  N_VConst(0.0, b->qB);
  const double rtolB = std::max(data->rtol, loosestAdjointRelativeTolerance);
  N_VConst(adjointAbsoluteFraction * rtolB * tau, b->atolB);
  NV_Ith_S(b->atolB, data->Tindex) = adjointAbsoluteFraction * rtolB * tau / data->Tign;
  useFastDenseOps(b->AB);
  int& which = b->which;
  return allSucceed({
      {"CVodeCreateB", [&] { return CVodeCreateB(mem, CV_BDF, &which); }},
      {"CVodeInitB", [&] { return CVodeInitB(mem, which, reactorAdjointRhs, tau, b->yB); }},
      {"CVodeSVtolerancesB", [&] { return CVodeSVtolerancesB(mem, which, rtolB, b->atolB); }},
      {"CVodeSetUserDataB",
       [&] { return CVodeSetUserDataB(mem, which, static_cast<ReactorLinearisation*>(w)); }},
      {"CVodeSetLinearSolverB", [&] { return CVodeSetLinearSolverB(mem, which, b->LS, b->AB); }},
      {"CVodeSetJacFnB", [&] { return CVodeSetJacFnB(mem, which, reactorAdjointJacobian); }},
      {"CVodeQuadInitB", [&] { return CVodeQuadInitB(mem, which, quadratureRhs, b->qB); }},
  });
}

// Integrates lambda and the quadratures from tau to 0, one step at a time.
BackwardPass integrateBackward(UserData* data, IgnitionCheckpoints* keep, double Tdot) {
  BackwardPass pass;
  void* mem = keep->integrator.mem;
  const int nq = data->nrxns + (data->thermoSensitivities ? data->nsp : 0);
  const double tau = keep->crossing;
  Quadratures w;
  w.data = data;
  w.nu = data->gas->netStoichCoeffs();
  w.nu.makeCompressed();
  w.thermo = data->thermoSensitivities;
  w.q.resize(data->nrxns);
  w.qr.resize(data->nrxns);
  w.G.resize(data->nrxns);
  w.g.resize(data->nsp);
  w.terms.resize(data->nsp);
  BackwardProblem b(data, nq);
  if (!startBackward(data, mem, tau, Tdot, &w, &b)) return pass;
  pass.times.push_back(tau);
  pass.temperatures.push_back(keep->yCrossing[data->Tindex]);
  pass.snapshots.assign(data->nrxns, 0.0);
  double tB = tau;
  int flag = 0;
  for (int steps = 0; tB > 0.0; steps++) {
    if (steps == maxSolverSteps) {
      fflush(stdout);
      fprintf(stderr,
              "Error: the adjoint integration reached its limit of %d solver steps at t = %.6e "
              "s: no sensitivities are computed\n",
              maxSolverSteps, tB);
      flag = -1;
      break;
    }
    flag = CVodeB(mem, 0.0, CV_ONE_STEP);
    if (check_flag(&flag, "CVodeB", 1)) break;
    flag = CVodeGetQuadB(mem, b.which, &tB, b.qB);
    if (check_flag(&flag, "CVodeGetQuadB", 1)) break;
    flag = CVodeGetAdjY(mem, tB, b.y);
    pass.times.push_back(tB);
    pass.temperatures.push_back(flag == CV_SUCCESS ? NV_Ith_S(b.y, data->Tindex) : NAN);
    const double* qv = N_VGetArrayPointer(b.qB);
    pass.snapshots.insert(pass.snapshots.end(), qv, qv + data->nrxns);
    flag = 0;
  }
  recordStatistics(data, CVodeGetAdjCVodeBmem(mem, b.which));
  if (flag >= 0) {
    const double* qv = N_VGetArrayPointer(b.qB);
    pass.integrals.assign(qv, qv + nq);
    pass.ok = true;
  }
  return pass;
}

// sensitivityDensity.dat from the steps of the backward pass, earliest first.
std::string windowTable(const BackwardPass& pass, double tau,
                        const std::vector<RankedSensitivity>& shown,
                        const std::vector<int>& reactions) {
  const size_t nw = pass.times.size() - 1, n = reactions.size();
  const size_t nrxns = pass.snapshots.size() / pass.times.size();
  std::vector<double> times(nw), temperatures(nw), density(nw * n);
  for (size_t w = 0; w < nw; w++) {
    // Window w runs from the end of backward step m to the end of step m - 1.
    const size_t m = nw - w;
    times[w] = pass.times[m - 1];
    temperatures[w] = pass.temperatures[m - 1];
    const double* earlier = pass.snapshots.data() + m * nrxns;
    const double* later = earlier - nrxns;
    for (size_t j = 0; j < n; j++) {
      density[w * n + j] = (earlier[reactions[j]] - later[reactions[j]]) / tau;
    }
  }
  return densityTable(shown, times, temperatures, density);
}

void reportAll(UserData* data, const BackwardPass& pass, double tau, double Tdot) {
  const int nrxns = data->nrxns;
  std::vector<double> ignSens(nrxns, 0.0);
  std::vector<int> rxnOrder(nrxns, 0);
  for (int k = 0; k < nrxns; k++) {
    if (!reportReaction(data, k, pass.integrals[k] / tau, nullptr, nullptr, ignSens, rxnOrder)) {
      return;
    }
  }
  if (!data->sensSuccess) return;
  writeIgnitionSensitivities(data, ignSens.data(), rxnOrder.data());
  reportRankedSensitivities(data, ignSens);
  reportSensitivityDensityFrom(
      data, [&](const std::vector<RankedSensitivity>& shown, const std::vector<int>& reactions) {
        return windowTable(pass, tau, shown, reactions);
      });
  if (data->thermoSensitivities) {
    reportThermoSensitivitiesFrom(data, [&](const std::vector<double>& dTeq) {
      std::vector<double> S(data->nsp);
      for (int i = 0; i < data->nsp; i++) {
        S[i] = (pass.integrals[nrxns + i] + 0.2 * dTeq[i] / Tdot) / tau * kilojoulePerMole;
      }
      return S;
    });
  }
}

// The temperature rate at the crossing, or NaN when the gas rejects the state.
double temperatureRate(UserData* data, const IgnitionCheckpoints* keep) {
  std::vector<double> rates(data->nvar);
  const double* y = keep->yCrossing.data();
  try {
    reactorRates(data, y[data->Tindex], y + data->Yindex, reactorPressureAt(data, keep->crossing),
                 data->dPdt, rates.data());
  } catch (Cantera::CanteraError& err) {
    printf("Error:\n%s\n", err.what());
    return NAN;
  }
  return rates[data->Tindex];
}

}  // namespace

void runIntegrationAdjoint(UserData* data, IgnitionCheckpoints* keep) {
  RunResults& r = data->results;
  BvpSkip why = data->cannotIgnite ? BvpSkip::noHeatRelease
                : !keep->crossed   ? BvpSkip::noIgnition
                                   : BvpSkip::none;
  if (why != BvpSkip::none) {
    r.adjointSkipped = why == BvpSkip::noHeatRelease ? "no heat release" : "no ignition";
    printf("%s: skipping the adjoint integration and the sensitivities\n",
           boundaryValueSkipReason(why));
    return;
  }
  r.adjointAttempted = true;
  const double tau = keep->crossing;
  r.adjointDelay = tau;
  printf("\nAdjoint Ignition Delay (T = Tign): %15.6es\n", tau);
  const double Tdot = temperatureRate(data, keep);
  BackwardPass pass;
  if (data->nrxns > 0 && std::isfinite(Tdot) && Tdot > 0.0) {
    pass = integrateBackward(data, keep, Tdot);
  } else if (data->nrxns > 0) {
    fflush(stdout);
    fprintf(stderr,
            "Error: the temperature does not rise where it crosses Tign (dT/dt = %g K/s): no "
            "sensitivities are computed\n",
            Tdot);
  }
  r.adjointSolved = pass.ok;
  printf("\nRunning Sensitivity Analysis...\n");
  if (pass.ok) reportAll(data, pass, tau, Tdot);
  closeOutputFile(data, &data->ignSensFile, "ignitionSensitivities.dat");
  closeOutputFile(data, &data->speciesSensFile, "speciesSensitivities.dat");
}
