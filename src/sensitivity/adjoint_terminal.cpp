#include "adjoint_terminal.h"

#include <algorithm>
#include <cmath>

#include "cantera/base/ctexceptions.h"
#include "core/constants.h"
#include "core/handles.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"
#include "reactor/reactor_adjoint.h"
#include "reactor/reactor_equations.h"
#include "reactor/reactor_mode.h"
#include "reactor/run_reactor.h"
#include "sensitivity/production_weights.h"

namespace {

using Vec = std::vector<double>;

const int T = Layout::Tindex, Y0 = Layout::Yindex;

double dot(const Vec& a, const Vec& b) {
  double s = 0.0;
  for (size_t i = 0; i < a.size(); i++) s += a[i] * b[i];
  return s;
}

// a + c b
Vec axpy(const Vec& a, double c, const Vec& b) {
  Vec r(a);
  for (size_t i = 0; i < r.size(); i++) r[i] += c * b[i];
  return r;
}

// The reactor linearised at (t, y): its rates f and Jacobian J, whose
// transpose the adjoint's own right-hand side applies.
struct Linear {
  ReactorLinearisation lin;
  Vec f, y;
  double t = 0.0;
  int n = 0;
  SUNContext ctx = nullptr;

  // J^T v, as -(the adjoint's right-hand side for lambda = v).
  Vec transposed(const Vec& v) {
    Vec out(n, 0.0);
    Vector yv(N_VMake_Serial(n, y.data(), ctx));
    Vector lv(N_VMake_Serial(n, const_cast<double*>(v.data()), ctx));
    Vector ov(N_VMake_Serial(n, out.data(), ctx));
    if (reactorAdjointRhs(t, yv.get(), lv.get(), ov.get(), &lin) != 0) {
      throw Cantera::CanteraError("terminalCondition", "the gas rejected the event's state");
    }
    for (double& x : out) x = -x;
    return out;
  }
};

Linear linearAt(UserData* data, double t, const Vec& y) {
  Linear L;
  L.lin.data = data;
  L.lin.differences = data->scratch.rateDerivativesUnavailable;
  L.lin.nu = data->gas->netStoichCoeffs();
  L.lin.nu.makeCompressed();
  lineariseReactor(&L.lin, t, y.data());
  L.f = L.lin.rates;
  L.y = y;
  L.t = t;
  L.n = data->layout.nvar;
  L.ctx = data->sunctx.get();
  return L;
}

Vec ratesAt(UserData* data, double t, const Vec& y) {
  Vec f(data->layout.nvar);
  const double P = reactorPressureAt(data, t);
  reactorRates(reactorOf(data), y[T], y.data() + Y0, P, data->scratch.dPdt, f.data());
  return f;
}

// w . d rates / d ln m_k for every reaction k, at (t, y).
Vec parameterProjection(UserData* data, double t, const Vec& y, const Vec& w) {
  const int nrxns = data->layout.nrxns, nsp = data->layout.nsp;
  const double P = reactorPressureAt(data, t);
  const Reactor reactor = reactorOf(data);
  setReactorState(reactor, y[T], y.data() + Y0, P);
  ReactorPoint p = readReactorPoint(reactor);
  Vec q(nrxns), g(nsp), G(nrxns);
  data->gas->getNetRatesOfProgress(q.data());
  sourceTermsTranspose(reactor, p, w.data(), g.data());
  Eigen::SparseMatrix<double> nu = data->gas->netStoichCoeffs();
  nu.makeCompressed();
  reactionWeights(nu, g.data(), G.data());
  for (int k = 0; k < nrxns; k++) G[k] *= q[k];
  return G;
}

// The followed quantity Q(y, t): its value, gradient, Hessian times a
// direction, and (a moving volume's pressure) its explicit rate in time.
struct Quantity {
  const UserData* data;
  IgnitionQuantity what;
  int k;

  double value(double t, const Vec& y) const {
    const int nsp = data->layout.nsp;
    double S = 0.0;
    for (int j = 0; j < nsp; j++) S += y[Y0 + j] / data->gas->molecularWeight(j);
    if (what == IgnitionQuantity::temperature) return y[T];
    if (what == IgnitionQuantity::species) return y[Y0 + k] / data->gas->molecularWeight(k) / S;
    return closedDensity(data, t).Q * gasConstant * y[T] * S;
  }
  Vec gradient(double t, const Vec& y) const {
    const int nsp = data->layout.nsp, n = nsp + 1;
    Vec g(n, 0.0);
    if (what == IgnitionQuantity::temperature) {
      g[T] = 1.0;
      return g;
    }
    double S = 0.0;
    for (int j = 0; j < nsp; j++) S += y[Y0 + j] / W(j);
    if (what == IgnitionQuantity::species) {
      const double X = y[Y0 + k] / W(k) / S;
      for (int j = 0; j < nsp; j++) g[Y0 + j] = ((j == k ? 1.0 / W(k) : 0.0) - X / W(j)) / S;
      return g;
    }
    const double rho = closedDensity(data, t).Q;
    g[T] = rho * gasConstant * S;
    for (int j = 0; j < nsp; j++) g[Y0 + j] = rho * gasConstant * y[T] / W(j);
    return g;
  }
  Vec hessianTimes(double t, const Vec& y, const Vec& v) const {
    const int nsp = data->layout.nsp, n = nsp + 1;
    Vec h(n, 0.0);
    if (what == IgnitionQuantity::temperature) return h;
    double S = 0.0, Sv = 0.0;
    for (int j = 0; j < nsp; j++) {
      S += y[Y0 + j] / W(j);
      Sv += v[Y0 + j] / W(j);
    }
    if (what == IgnitionQuantity::species) {
      const double X = y[Y0 + k] / W(k) / S;
      for (int i = 0; i < nsp; i++) {
        h[Y0 + i] =
            (-(i == k ? Sv / W(k) : 0.0) - v[Y0 + k] / (W(k) * W(i)) + 2.0 * X * Sv / W(i)) /
            (S * S);
      }
      return h;
    }
    const double rho = closedDensity(data, t).Q;
    h[T] = rho * gasConstant * Sv;
    for (int j = 0; j < nsp; j++) h[Y0 + j] = rho * gasConstant * v[T] / W(j);
    return h;
  }
  // dQ/dt at fixed y and the gradient of it: a moving volume's pressure only.
  double explicitRate(double t, const Vec& y) const {
    if (what != IgnitionQuantity::pressure) return 0.0;
    return value(t, y) * closedDensity(data, t).dQ / closedDensity(data, t).Q;
  }
  Vec explicitRateGradient(double t, const Vec& y) const {
    Vec g = gradient(t, y);
    const QuantityDerivatives rho = closedDensity(data, t);
    if (what != IgnitionQuantity::pressure) return Vec(g.size(), 0.0);
    for (double& x : g) x *= rho.dQ / rho.Q;
    return g;
  }
  double W(int j) const { return data->gas->molecularWeight(j); }
};

// r = dQ/dt along the trajectory and its gradient r_y = H_Q f + J^T Q_y + (Q_t)_y.
struct Rate {
  double r;
  Vec ry, f;
};

Rate rateOf(UserData* data, const Quantity& Q, double t, const Vec& y) {
  Linear L = linearAt(data, t, y);
  const Vec gQ = Q.gradient(t, y);
  Rate out;
  out.f = L.f;
  out.r = dot(gQ, L.f) + Q.explicitRate(t, y);
  out.ry = L.transposed(gQ);
  const Vec hf = Q.hessianTimes(t, y, L.f);
  const Vec qt = Q.explicitRateGradient(t, y);
  for (size_t i = 0; i < out.ry.size(); i++) out.ry[i] += hf[i] + qt[i];
  return out;
}

// A step along the trajectory for the second derivatives' differences:
// the time in which the temperature changes by that fraction of itself,
// bounded by the delay's own scale.
double differenceStep(const Vec& y, const Vec& f, double tau) {
  const double scale = std::fabs(f[T]) > 0.0 ? y[T] / std::fabs(f[T]) : tau;
  return 1e-5 * std::min(scale, tau);
}

// The peak of Q itself (max:X): h = dQ/dt = 0.
AdjointTerminal peakTerminal(UserData* data, const Quantity& Q, const ForwardState& e) {
  AdjointTerminal a;
  const Rate h = rateOf(data, Q, e.t, e.y);
  const double dt = differenceStep(e.y, h.f, e.t);
  // dh/dt = h_y . f + h_t, h_t at fixed y by a central difference in time.
  const double ht =
      (rateOf(data, Q, e.t + dt, e.y).r - rateOf(data, Q, e.t - dt, e.y).r) / (2 * dt);
  const double hdot = dot(h.ry, h.f) + ht;
  if (!(hdot < 0.0)) {
    a.why = "the peak is not a maximum of the quantity (d2Q/dt2 >= 0 there)";
    return a;
  }
  a.lambda = h.ry;
  for (double& x : a.lambda) x = -x / hdot;
  a.direct = parameterProjection(data, e.t, e.y, Q.gradient(e.t, e.y));
  for (double& x : a.direct) x = -x / hdot;
  a.start = e.t;
  a.delay = e.t;
  a.ok = true;
  return a;
}

// The peak of r = dQ/dt (max-dTdt, max-dPdt, max-slope:X, first-stage):
// h = dr/dt = r_y . f + r_t = 0, its derivatives by differences of r_y along
// the trajectory's direction f and in time.
AdjointTerminal ratePeakTerminal(UserData* data, const Quantity& Q, const ForwardState& e) {
  AdjointTerminal a;
  const double t = e.t;
  const Rate r = rateOf(data, Q, t, e.y);
  const Vec& f = r.f;
  const double eps = differenceStep(e.y, f, t);
  const Vec yUp = axpy(e.y, eps, f), yDown = axpy(e.y, -eps, f);
  const Rate up = rateOf(data, Q, t, yUp), down = rateOf(data, Q, t, yDown);
  const Rate later = rateOf(data, Q, t + eps, e.y), earlier = rateOf(data, Q, t - eps, e.y);
  const int n = data->layout.nvar;
  // h_y = H_r f + J^T r_y + (r_t)_y.
  Linear L = linearAt(data, t, e.y);
  Vec hy = L.transposed(r.ry);
  for (int i = 0; i < n; i++) {
    hy[i] += (up.ry[i] - down.ry[i]) / (2 * eps) + (later.ry[i] - earlier.ry[i]) / (2 * eps);
  }
  // h at (y, t +- eps) for h_t.
  auto hAt = [&](double s) {
    const Rate q = rateOf(data, Q, s, e.y);
    const double rt =
        (rateOf(data, Q, s + eps, e.y).r - rateOf(data, Q, s - eps, e.y).r) / (2 * eps);
    return dot(q.ry, q.f) + rt;
  };
  const double hdot = dot(hy, f) + (hAt(t + eps) - hAt(t - eps)) / (2 * eps);
  if (!(hdot < 0.0)) {
    a.why = "the peak is not a maximum of the rate (d3Q/dt3 >= 0 there)";
    return a;
  }
  // h_p = f^T H_Q f_p + Q_y^T J_p f + r_y . f_p + Q_y . (f_p)_t.
  const Vec gQ = Q.gradient(t, e.y);
  const Vec hQf = Q.hessianTimes(t, e.y, f);
  Vec hp = parameterProjection(data, t, e.y, axpy(hQf, 1.0, r.ry));
  const Vec pUp = parameterProjection(data, t, yUp, gQ),
            pDown = parameterProjection(data, t, yDown, gQ);
  const Vec pLater = parameterProjection(data, t + eps, e.y, gQ);
  const Vec pEarlier = parameterProjection(data, t - eps, e.y, gQ);
  for (size_t k = 0; k < hp.size(); k++) {
    hp[k] += (pUp[k] - pDown[k]) / (2 * eps) + (pLater[k] - pEarlier[k]) / (2 * eps);
  }
  a.lambda = hy;
  for (double& x : a.lambda) x = -x / hdot;
  a.direct = hp;
  for (double& x : a.direct) x = -x / hdot;
  a.start = t;
  a.delay = t;
  a.ok = true;
  return a;
}

Vec initialState(const UserData* data) {
  Vec y(data->layout.nvar);
  y[T] = data->options.T0;
  const double* Y = values(data->initial.Y0);
  std::copy(Y, Y + data->layout.nsp, y.begin() + Y0);
  return y;
}

// Teq of the state y closed at density rho: its adiabatic equilibrium at
// constant volume.
double equilibriumTemperature(UserData* data, double T, const Vec& y, double rho) {
  IdealGasMix* gas = data->gas.get();
  gas->setMassFractions_NoNorm(y.data() + Y0);
  gas->setTemperature(T);
  gas->setDensity(rho);
  gas->equilibrateAdiabatic(true);
  return gas->temperature();
}

// The gradient of a volume history's threshold T_c + 0.2 (Teq - T_c) in the
// compressed state. Teq depends on it through the internal energy u alone
// (the density is the history's, and the elements, which the chemistry
// keeps, are fixed): dTeq = (dTeq/du) (c_v dT + sum_k u_k dY_k), with
// dTeq/du from a central difference in T_c.
Vec compressedThresholdGradient(UserData* data, const ForwardState& c) {
  const int n = data->layout.nvar, nsp = data->layout.nsp;
  const double rho = closedDensity(data, c.t).Q, Tc = c.y[T], dT = 1e-4 * Tc;
  const double dTeqdT = (equilibriumTemperature(data, Tc + dT, c.y, rho) -
                         equilibriumTemperature(data, Tc - dT, c.y, rho)) /
                        (2 * dT);
  IdealGasMix* gas = data->gas.get();
  gas->setMassFractions_NoNorm(c.y.data() + Y0);
  gas->setTemperature(Tc);
  gas->setDensity(rho);
  const double cv = gas->cv_mole() / gas->meanMolecularWeight();
  Vec uRT(nsp);
  gas->getEnthalpy_RT(uRT.data());
  const double dTeqdu = dTeqdT / cv;
  Vec g(n, 0.0);
  g[T] = (1.0 - ignitionFraction) + ignitionFraction * dTeqdT;
  for (int k = 0; k < nsp; k++) {
    const double u = (uRT[k] - 1.0) * phaseGasConstant * Tc / gas->molecularWeight(k);
    g[Y0 + k] = ignitionFraction * dTeqdu * u;
  }
  return g;
}

}  // namespace

std::vector<double> terminalTimes(const UserData* data) {
  const Results& r = data->results;
  std::vector<double> t;
  if (!r.definitionEvent) return t;
  t.push_back(*r.definitionEvent);
  if (r.halfCrossing) t.push_back(*r.halfCrossing);
  if (r.endOfCompression) t.push_back(*r.endOfCompression);
  return t;
}

AdjointTerminal terminalCondition(UserData* data, const std::vector<ForwardState>& states) {
  const IgnitionDefinition& def = data->options.ignition;
  const Results& r = data->results;
  const ForwardState& e = states.at(0);
  const ForwardState* compressed = r.endOfCompression ? &states.back() : nullptr;
  Quantity Q{data, def.quantity, data->ignition.species};
  AdjointTerminal a;
  const int n = data->layout.nvar;
  switch (def.kind) {
    case IgnitionKind::threshold:
    case IgnitionKind::rise: {
      const Vec f = ratesAt(data, e.t, e.y);
      if (!(f[T] > 0.0)) {
        a.why = "the temperature does not rise at the crossing";
        return a;
      }
      a.lambda.assign(n, 0.0);
      a.lambda[T] = -1.0 / f[T];
      a.start = a.delay = e.t;
      a.ok = true;
      if (compressed) {
        // The level moves with the compressed state: T_c + DT, or T_c +
        // 0.2 (Teq - T_c) with Teq the compressed mixture's equilibrium.
        Vec dLevel(n, 0.0);
        dLevel[T] = 1.0;
        if (def.kind == IgnitionKind::threshold) {
          dLevel = compressedThresholdGradient(data, *compressed);
        }
        for (double& x : dLevel) x /= f[T];
        a.jumps.push_back({compressed->t, dLevel});
      }
      break;
    }
    case IgnitionKind::peak: a = peakTerminal(data, Q, e); break;
    case IgnitionKind::maxRate:
    case IgnitionKind::maxSlope: a = ratePeakTerminal(data, Q, e); break;
    case IgnitionKind::firstStage:
      a = ratePeakTerminal(data, Quantity{data, IgnitionQuantity::temperature, -1}, e);
      break;
    case IgnitionKind::extrapolated: {
      // tau = t* - (Q* - Q0) / r*: the shift of t* cancels.
      const Rate rate = rateOf(data, Q, e.t, e.y);
      const ForwardState& base = compressed ? *compressed : states.back();
      const double Q0 = compressed ? Q.value(base.t, base.y) : Q.value(0.0, initialState(data));
      const double dQ = Q.value(e.t, e.y) - Q0, r2 = rate.r * rate.r;
      const Vec gQ = Q.gradient(e.t, e.y);
      a.lambda.assign(n, 0.0);
      for (int i = 0; i < n; i++) a.lambda[i] = -gQ[i] / rate.r + dQ * rate.ry[i] / r2;
      a.direct = parameterProjection(data, e.t, e.y, gQ);
      for (double& x : a.direct) x *= dQ / r2;
      if (compressed) {
        Vec jump = Q.gradient(base.t, base.y);
        for (double& x : jump) x /= rate.r;
        a.jumps.push_back({base.t, jump});
      }
      a.start = e.t;
      a.delay = *r.definitionDelay;
      a.ok = true;
      break;
    }
    case IgnitionKind::halfMax: {
      // X(tau_h) = X(t_m)/2: from the peak t_m, a jump at tau_h.
      const ForwardState& h = states.at(1);
      const Vec f = ratesAt(data, h.t, h.y);
      const Vec gh = Q.gradient(h.t, h.y);
      const double Xdot = dot(gh, f);
      if (!(Xdot > 0.0)) {
        a.why = "the mole fraction does not rise where it reaches half its peak";
        return a;
      }
      a.lambda = Q.gradient(e.t, e.y);
      for (double& x : a.lambda) x *= 0.5 / Xdot;
      Vec jump = gh;
      for (double& x : jump) x = -x / Xdot;
      a.jumps.push_back({h.t, jump});
      a.start = e.t;
      a.delay = h.t;
      a.ok = true;
      break;
    }
  }
  return a;
}
