#include "marched_guess.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <sundials/sundials_dense.h>

#include "bvp/bvp_budget.h"
#include "bvp/residue_ks.h"
#include "cantera/base/ctexceptions.h"
#include "core/user_data.h"
#include "numerics/difference_increment.h"
#include "reactor/reactor_jacobian.h"
#include "reactor/run_reactor.h"

namespace {

const int maxIterations = 30;
const int maxHalvings = 10;
// A correction that shrinks less than this from one iteration to the next
// gets a fresh Jacobian.
const double slowContraction = 0.2;
const double stepTolerance = 1e-8;  // relative, of each value of a point
const double stepFloor = 1e-14;     // absolute, for values near zero
const double tauGrowth = 1.5;       // bracketing steps of tau
const int maxBrackets = 16;
const int maxTauIterations = 60;

// Newton's method on one point's backward difference, (cur - prev) / dx =
// tau rates(cur), with a difference Jacobian of the rates kept while the
// corrections contract.
class PointSolver {
 public:
  explicit PointSolver(UserData* data)
      : data_(data),
        n_(data->layout.nvar),
        rates_(n_),
        shifted_(data->layout.pointSize()),
        shiftedRates_(n_),
        g_(data->layout.pointSize()),
        step_(n_),
        matrix_(static_cast<size_t>(n_) * n_),
        columns_(n_),
        pivots_(n_) {
    for (int j = 0; j < n_; j++) columns_[j] = matrix_.data() + static_cast<size_t>(j) * n_;
  }

  // Solves point h in place from the state it holds, against the solved prev.
  bool solve(int h, double* cur, const double* prev) {
    if (!evaluate(h, cur, prev)) return false;
    bool fresh = false;
    double last = 0.0;
    for (int iteration = 0; iteration < maxIterations; iteration++) {
      if (!fresh && !factor(h, cur)) return false;
      fresh = true;
      for (int j = 0; j < n_; j++) step_[j] = -g_[j];
      SUNDlsMat_denseGETRS(columns_.data(), n_, pivots_.data(), step_.data());
      double lambda = 1.0;
      std::vector<double> start(cur, cur + n_);
      for (int halving = 0;; halving++) {
        for (int j = 0; j < n_; j++) cur[j] = start[j] + lambda * step_[j];
        if (cur[Layout::Tindex] > 0.0 && evaluate(h, cur, prev)) break;
        if (halving == maxHalvings) return false;
        lambda *= 0.5;
      }
      double size = 0.0;
      for (int j = 0; j < n_; j++) {
        size = std::max(
            size, std::fabs(lambda * step_[j]) / (stepTolerance * std::fabs(cur[j]) + stepFloor));
      }
      if (size <= 1.0) return true;
      if (iteration > 0 && size > slowContraction * last) fresh = false;
      last = size;
    }
    return false;
  }

 private:
  double dx(int h) const { return values(data_->bvp.grid)[h] - values(data_->bvp.grid)[h - 1]; }

  // The residual of point h into g_ (the rates into rates_); false when the
  // rates reject the state.
  bool evaluate(int h, const double* cur, const double* prev) {
    try {
      pointRates(data_, h, cur, rates_.data());
    } catch (Cantera::CanteraError&) {
      return false;
    }
    pointResidualFromRates(data_, h, cur, prev, rates_.data(), g_.data());
    return true;
  }

  // The residual's Jacobian in cur, I / dx - tau drates/dy, factored: the
  // rates' derivatives from the kinetics, or where it has none from forward
  // differences.
  bool factor(int h, const double* cur) {
    const double tau = cur[data_->layout.tauIndex];
    try {
      try {
        const double P = pointPressure(data_, h, cur);
        reactorRateJacobian(reactorOf(data_), cur[Layout::Tindex], cur + Layout::Yindex, P,
                            data_->scratch.dPdt, rates_.data(), matrix_.data());
      } catch (Cantera::NotImplementedError&) {
        differenceJacobian(h, cur);
      }
    } catch (Cantera::CanteraError&) {
      return false;
    }
    for (int j = 0; j < n_; j++) {
      for (int i = 0; i < n_; i++) columns_[j][i] *= -tau;
      columns_[j][j] += 1.0 / dx(h);
    }
    return SUNDlsMat_denseGETRF(columns_.data(), n_, n_, pivots_.data()) == 0;
  }

  // d rates / d u_j by forward differences into the columns. Throws CanteraError.
  void differenceJacobian(int h, const double* cur) {
    std::copy(cur, cur + data_->layout.pointSize(), shifted_.begin());
    for (int j = 0; j < n_; j++) {
      const double delta = differenceIncrement(cur[j], 1.0);
      shifted_[j] = cur[j] + delta;
      pointRates(data_, h, shifted_.data(), shiftedRates_.data());
      shifted_[j] = cur[j];
      for (int i = 0; i < n_; i++) columns_[j][i] = (shiftedRates_[i] - rates_[i]) / delta;
    }
  }

  UserData* data_;
  int n_;
  std::vector<double> rates_, shifted_, shiftedRates_, g_, step_, matrix_;
  std::vector<double*> columns_;
  std::vector<sunindextype> pivots_;
};

// The points of u marched from the initial state with every tau set to
// `tau`, each point's Newton iteration started from its state in `start` or,
// failing that, from the point before's solution. The last point's
// temperature less Tlast, or NaN when a point fails.
double march(UserData* data, PointSolver* solver, const std::vector<double>& start, double tau,
             double* u) {
  const Layout& L = data->layout;
  const auto points = L.points(u);
  const auto from = L.points(start.data());
  points.T(0) = data->options.T0;
  for (int k = 0; k < L.nsp; k++) points.Y(0, k) = values(data->initial.Y0)[k];
  for (int h = 0; h < L.npts; h++) points.tau(h) = tau;
  for (int h = 1; h < L.npts; h++) {
    if (boundaryValueStageStops(data)) return NAN;
    double* cur = points.point(h);
    std::copy(from.point(h), from.point(h) + L.nvar, cur);
    if (solver->solve(h, cur, points.point(h - 1))) continue;
    std::copy(points.point(h - 1), points.point(h - 1) + L.nvar, cur);
    if (solver->solve(h, cur, points.point(h - 1))) continue;
    // A step this long from the point before: through shorter ones (a
    // smaller tau at this point alone), each from the last one's solution.
    std::copy(points.point(h - 1), points.point(h - 1) + L.nvar, cur);
    bool solved = true;
    for (double part = 1.0 / 64; part <= 1.0 && solved; part *= 2) {
      points.tau(h) = part * tau;
      solved = solver->solve(h, cur, points.point(h - 1));
    }
    points.tau(h) = tau;
    if (!solved) return NAN;
  }
  return points.T(L.npts - 1) - data->bvp.Tlast;
}

}  // namespace

bool marchInitialGuess(UserData* data, N_Vector u) {
  double* v = N_VGetArrayPointer(u);
  const std::vector<double> start(v, v + data->layout.NEQ);
  PointSolver solver(data);
  // The march of the last tau tried is the one u holds.
  auto miss = [&](double tau) { return march(data, &solver, start, tau, v); };
  auto close = [](double f) { return std::fabs(f) <= marchTemperatureTolerance; };
  // A bracket: a short tau whose march ends below Tlast, and b, whose march
  // ends above it or fails (a march fails mostly on the long steps of a tau
  // too long, which put the ignition early in the grid). Failed ends are
  // bisected, the others narrowed by regula falsi with the Illinois halving.
  double b = start[data->layout.tauIndex];
  double fb = miss(b);
  if (close(fb)) return true;
  double a = b, fa = fb;
  for (int i = 0; !(fa < 0.0) || !(fb > 0.0 || std::isnan(fb)); i++) {
    if (i == maxBrackets) return false;
    double& f = fa < 0.0 ? fb : fa;
    if (fa < 0.0) {
      b = a * tauGrowth;
    } else {
      b = a;
      fb = fa;
      a = b / tauGrowth;
    }
    f = miss(&f == &fb ? b : a);
    if (close(f)) return true;
  }
  int kept = 0;  // the end kept last time: -1 a, +1 b
  for (int i = 0; i < maxTauIterations && b - a > 1e-14 * b; i++) {
    const double c = std::isnan(fb) ? 0.5 * (a + b) : (a * fb - b * fa) / (fb - fa);
    const double fc = miss(c);
    if (close(fc)) return true;
    if (fc < 0.0) {
      if (kept == 1 && !std::isnan(fb)) fb *= 0.5;
      a = c;
      fa = fc;
      kept = 1;
    } else {
      if (kept == -1) fa *= 0.5;
      b = c;
      fb = fc;
      kept = -1;
    }
  }
  return false;
}
