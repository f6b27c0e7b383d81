#include "adiabatic_equilibrium.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <Eigen/Dense>

#include "cantera/base/ct_defs.h"

namespace {

constexpr int maxIterations = 300;
constexpr double converged = 1e-12;
// Gordon and McBride's bounds: species below a mole fraction of 1e-8 are
// trace species, whose steps are limited so that they rise to 1e-4 at most.
constexpr double traceLog = -18.420681;
constexpr double traceStepLog = 9.2103404;

struct Problem {
  bool cv;
  double P, rho, energy;   // Pa, kg/m3, J/kg (h, or u at constant volume)
  std::vector<int> kept;   // the species whose elements the mixture has
  std::vector<int> elems;  // those elements
  std::vector<double> b;   // their kmol per kg
  Eigen::MatrixXd a;       // atoms: kept species by elements
};

// Newton's step at the state (ln n, ln N, ln T): the element potentials, then
// d ln N (at constant pressure), then d ln T; and each species' d ln n.
struct Step {
  Eigen::VectorXd x;
  std::vector<double> dlnn;
  double dlnN = 0.0, dlnT = 0.0;
};

bool newtonStep(Cantera::ThermoPhase& gas, const Problem& p, const std::vector<double>& lnn,
                double lnN, double T, Step* s) {
  const int S = static_cast<int>(p.kept.size()), E = static_cast<int>(p.elems.size());
  const int nT = p.cv ? E : E + 1, size = nT + 1;
  const size_t K = gas.nSpecies();
  gas.setState_TD(T, 1.0);  // ideal-gas standard states depend on T alone
  std::vector<double> g(K), h(K), cp(K);
  gas.getGibbs_RT_ref(g.data());
  gas.getEnthalpy_RT_ref(h.data());
  gas.getCp_R_ref(cp.data());
  const double N = std::exp(lnN);
  const double RT = Cantera::GasConstant * T;
  Eigen::MatrixXd A = Eigen::MatrixXd::Zero(size, size);
  Eigen::VectorXd r = Eigen::VectorXd::Zero(size);
  std::vector<double> mu(S), w(S);
  for (int j = 0; j < S; j++) {
    const int k = p.kept[j];
    const double n = std::exp(lnn[j]);
    mu[j] = p.cv ? g[k] + lnn[j] + std::log(p.rho * RT / gas.refPressure())
                 : g[k] + lnn[j] - lnN + std::log(p.P / gas.refPressure());
    w[j] = p.cv ? h[k] - 1.0 : h[k];  // u/RT or h/RT
    const double c = p.cv ? cp[k] - 1.0 : cp[k];
    // d ln n_j = -mu_j + sum_i a_ji pi_i (+ d ln N) + w_j d ln T, into the
    // element balances, the total and the energy.
    std::vector<double> col(size, 0.0);
    for (int i = 0; i < E; i++) col[i] = p.a(j, i);
    if (!p.cv) col[E] = 1.0;
    col[nT] = w[j];
    for (int i = 0; i < E; i++) {
      const double ani = p.a(j, i) * n;
      if (ani == 0.0) continue;
      for (int l = 0; l < size; l++) A(i, l) += ani * col[l];
      r(i) += ani * (mu[j] - 1.0);
    }
    if (!p.cv) {
      for (int l = 0; l < size; l++) A(E, l) += n * col[l];
      r(E) += n * mu[j] - n;
    }
    for (int l = 0; l < size; l++) A(nT, l) += n * w[j] * col[l];
    A(nT, nT) += n * c;
    r(nT) += n * w[j] * mu[j] - n * w[j];
  }
  for (int i = 0; i < E; i++) r(i) += p.b[i];
  if (!p.cv) {
    A(E, E) -= N;
    r(E) += N;
  }
  r(nT) += p.energy / RT;
  Eigen::PartialPivLU<Eigen::MatrixXd> lu(A);
  s->x = lu.solve(r);
  if (!s->x.allFinite()) return false;
  s->dlnN = p.cv ? 0.0 : s->x(E);
  s->dlnT = s->x(nT);
  s->dlnn.resize(S);
  for (int j = 0; j < S; j++) {
    double d = -mu[j] + s->dlnN + w[j] * s->dlnT;
    for (int i = 0; i < E; i++) d += p.a(j, i) * s->x(i);
    s->dlnn[j] = d;
  }
  return true;
}

// Gordon and McBride's damping: no species that counts, nor N or T, moves by
// more than a factor e^2 / 5, and no trace species rises above 1e-4.
double damping(const Step& s, const std::vector<double>& lnn, double lnN) {
  double largest = 5.0 * std::max(std::fabs(s.dlnT), std::fabs(s.dlnN));
  double trace = 1.0;
  for (size_t j = 0; j < lnn.size(); j++) {
    const double lnx = lnn[j] - lnN;
    if (lnx > traceLog) {
      if (s.dlnn[j] > 0.0) largest = std::max(largest, s.dlnn[j]);
    } else if (s.dlnn[j] - s.dlnN > 0.0) {
      trace = std::min(trace, std::fabs((-lnx - traceStepLog) / (s.dlnn[j] - s.dlnN)));
    }
  }
  return std::min({1.0, largest > 0.0 ? 2.0 / largest : 1.0, trace});
}

bool convergedAt(const Step& s, const std::vector<double>& lnn, double lnN) {
  if (std::fabs(s.dlnT) > converged || std::fabs(s.dlnN) > converged) return false;
  for (size_t j = 0; j < lnn.size(); j++) {
    if (std::exp(lnn[j] - lnN) * std::fabs(s.dlnn[j]) > converged) return false;
  }
  return true;
}

}  // namespace

bool equilibrateIdealGasAdiabatic(Cantera::ThermoPhase& gas, bool constantVolume) {
  const size_t K = gas.nSpecies(), M = gas.nElements();
  for (size_t k = 0; k < K; k++) {
    if (gas.charge(k) != 0.0) return false;
  }
  std::vector<double> saved;
  gas.saveState(saved);
  Problem p;
  p.cv = constantVolume;
  p.P = gas.pressure();
  p.rho = gas.density();
  p.energy = constantVolume ? gas.intEnergy_mass() : gas.enthalpy_mass();
  std::vector<double> Y(K), bAll(M, 0.0);
  gas.getMassFractions(Y.data());
  for (size_t k = 0; k < K; k++) {
    for (size_t m = 0; m < M; m++) bAll[m] += gas.nAtoms(k, m) * Y[k] / gas.molecularWeight(k);
  }
  for (size_t m = 0; m < M; m++) {
    if (bAll[m] > 0.0) {
      p.elems.push_back(static_cast<int>(m));
      p.b.push_back(bAll[m]);
    }
  }
  for (size_t k = 0; k < K; k++) {
    bool formed = true;
    for (size_t m = 0; m < M; m++) formed = formed && (gas.nAtoms(k, m) == 0.0 || bAll[m] > 0.0);
    if (formed) p.kept.push_back(static_cast<int>(k));
  }
  const int S = static_cast<int>(p.kept.size()), E = static_cast<int>(p.elems.size());
  if (S == 0 || E == 0) return false;
  p.a.resize(S, E);
  for (int j = 0; j < S; j++) {
    for (int i = 0; i < E; i++) p.a(j, i) = gas.nAtoms(p.kept[j], p.elems[i]);
  }
  // Gordon and McBride's estimate: 0.1 kmol per kg shared evenly, 3800 K.
  double lnN = std::log(0.1), lnT = std::log(3800.0);
  std::vector<double> lnn(S, std::log(0.1 / S));
  Step s;
  for (int it = 0; it < maxIterations; it++) {
    if (!newtonStep(gas, p, lnn, lnN, std::exp(lnT), &s)) break;
    const double lambda = damping(s, lnn, lnN);
    if (lambda == 1.0 && convergedAt(s, lnn, lnN)) {
      std::vector<double> x(K, 0.0);
      double N = 0.0;
      for (int j = 0; j < S; j++) N += std::exp(lnn[j] + s.dlnn[j]);
      for (int j = 0; j < S; j++) x[p.kept[j]] = std::exp(lnn[j] + s.dlnn[j]) / N;
      const double T = std::exp(lnT + s.dlnT);
      gas.setMoleFractions(x.data());
      if (constantVolume) {
        gas.setState_TD(T, p.rho);
      } else {
        gas.setState_TP(T, p.P);
      }
      return true;
    }
    for (int j = 0; j < S; j++) lnn[j] += lambda * s.dlnn[j];
    lnN += lambda * s.dlnN;
    lnT += lambda * s.dlnT;
    if (constantVolume) {
      double N = 0.0;
      for (int j = 0; j < S; j++) N += std::exp(lnn[j]);
      lnN = std::log(N);
    }
  }
  gas.restoreState(saved);
  return false;
}
