/*
 * Builds Cantera gases and reactor networks from a ReferenceCase and integrates them to get
 * ignition temperatures, delays and brute-force sensitivities for tests to compare with. Delays
 * come by two routes: delayOf follows the integrator's own steps and stops at the first crossing
 * of a temperature, while referenceDefinitionDelays samples a uniform grid and works on the stored
 * curves with the small numeric helpers. On both routes the gas must hold the initial state before
 * the reactor is made from it. Each run loads a fresh Solution, so a rate multiplier set for one
 * run cannot reach the next; the sensitivities rely on this.
 */
#include "cantera_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "cantera/base/Solution.h"
#include "cantera/base/ct_defs.h"
#include "cantera/thermo/Species.h"
#include "cantera/thermo/SpeciesThermoFactory.h"
#include "cantera/thermo/SpeciesThermoInterpType.h"
#include "cantera/kinetics/Kinetics.h"
#include "cantera/thermo/ThermoPhase.h"
#include "cantera/zeroD/IdealGasConstPressureReactor.h"
#include "cantera/zeroD/Reactor.h"
#include "cantera/zeroD/ReactorFactory.h"
#include "cantera/zeroD/ReactorNet.h"
#include "cantera/zeroD/Wall.h"
#include "cantera/zeroD/Reservoir.h"
#include "cantera/numerics/Func1.h"
#include <gsl/gsl_spline.h>
#include "support/fields.h"

double referenceIgnitionTemperature(const ReferenceCase& c) {
  auto gas = Cantera::newSolution(c.mechanism, "", "none")->thermo();
  gas->setState_TPX(c.T0, c.Patm * 101325.0, c.composition);
  // UV holds internal energy and volume, HP enthalpy and pressure. With T0 = 1000 K and an
  // equilibrium at 3000 K the result is 1000 + 0.2 * 2000 = 1400 K.
  gas->equilibrate(c.constantVolume ? "UV" : "HP");
  return c.T0 + 0.2 * (gas->temperature() - c.T0);
}

namespace {

// The constant-pressure reactor with its pressure imposed: at every
// evaluation the state's pressure is the ramp's, and the compression work
// enters the energy equation (m c_p dT/dt gains V dP/dt).
class RampReactor : public Cantera::IdealGasConstPressureReactor {
 public:
  // The false makes the reactor work on `sol` itself instead of a clone, so the caller's gas
  // follows the reactor.
  RampReactor(std::shared_ptr<Cantera::Solution> sol, double P0, double rate)
      : IdealGasConstPressureReactor(sol, false), P0_(P0), rate_(rate) {}

  // The order matters: the density, and from it the volume, must follow the new pressure, and the
  // state is saved after the change so that m_state carries the ramp's pressure into the base
  // class's eval.
  void eval(double t, double* LHS, double* RHS) override {
    m_pressure = P0_ + rate_ * t;
    m_thermo->setPressure(m_pressure);
    m_vol = m_mass / m_thermo->density();
    m_thermo->saveState(m_state);
    IdealGasConstPressureReactor::eval(t, LHS, RHS);
    // Row 1 is the temperature equation. The base eval writes it afresh, so the work term (m3
    // times Pa/s, in W) has to be added after that call.
    RHS[1] += m_vol * rate_;
  }

 private:
  double P0_, rate_;  // Pa, Pa/s
};

// dV/dt of a volume history, in m3/s for a reactor of 1 m3 at t = 0: the
// derivative of the rows' Steffen spline, held at 0 after their end.
class VolumeRate : public Cantera::Func1 {
 public:
  // GSL needs strictly increasing times and, for Steffen, at least three rows. The rows must also
  // span t = 0, where V0_ is evaluated.
  explicit VolumeRate(const std::vector<std::pair<double, double>>& rows) {
    for (auto [t, V] : rows) {
      t_.push_back(t);
      V_.push_back(V);
    }
    spline_ = gsl_spline_alloc(gsl_interp_steffen, t_.size());
    gsl_spline_init(spline_, t_.data(), V_.data(), t_.size());
    V0_ = gsl_spline_eval(spline_, 0.0, nullptr);
  }
  ~VolumeRate() override { gsl_spline_free(spline_); }
  // GSL treats a time beyond the last row as an error, so the volume is held there. Dividing by
  // V0_ removes the rows' unit: a slope of -1000 per second with V0_ = 500 gives -2 m3/s.
  double eval(double t) const override {
    return t > t_.back() ? 0.0 : gsl_spline_eval_deriv(spline_, t, nullptr) / V0_;
  }
  // V(t)/V(0). There is no hold after the last row here, so t must lie within the rows.
  double ratio(double t) const { return gsl_spline_eval(spline_, t, nullptr) / V0_; }

 private:
  std::vector<double> t_, V_;
  gsl_spline* spline_;
  double V0_;
};

// The network of c: the reactor and what it needs kept alive.
struct ReferenceNetwork {
  // Only the reactor is set when the case has no volume history; the other three pointers stay
  // null.
  std::shared_ptr<Cantera::Reactor> reactor;
  std::shared_ptr<Cantera::Reservoir> outside;
  std::shared_ptr<Cantera::Wall> wall;
  std::shared_ptr<VolumeRate> rate;
};

std::shared_ptr<Cantera::Reactor> referenceReactor(const ReferenceCase& c,
                                                   std::shared_ptr<Cantera::Solution> sol);

// `sol` must already be at the initial state. A volume history takes precedence: with one, neither
// the ramp nor constantVolume is looked at.
ReferenceNetwork referenceNetwork(const ReferenceCase& c, std::shared_ptr<Cantera::Solution> sol) {
  ReferenceNetwork n;
  if (c.volumeHistory.empty()) {
    n.reactor = referenceReactor(c, sol);
    return n;
  }
  n.reactor = Cantera::newReactor4("IdealGasReactor", sol, false);
  n.reactor->setInitialVolume(1.0);
  // The reservoir gets a clone of the gas, since `sol` itself changes with the reactor.
  n.outside = Cantera::newReservoir(sol, true);
  // The reactor is on the wall's left, so a positive velocity expands it and a negative one
  // compresses it.
  n.wall = std::make_shared<Cantera::Wall>(std::shared_ptr<Cantera::ReactorBase>(n.reactor),
                                           std::shared_ptr<Cantera::ReactorBase>(n.outside));
  // With 1 m2 of wall and 1 m3 of initial volume, the velocity in m/s equals VolumeRate's dV/dt in
  // m3/s. Changing either number breaks that match.
  n.wall->setArea(1.0);
  n.rate = std::make_shared<VolumeRate>(c.volumeHistory);
  n.wall->setVelocity(n.rate);
  return n;
}

std::shared_ptr<Cantera::Reactor> referenceReactor(const ReferenceCase& c,
                                                   std::shared_ptr<Cantera::Solution> sol) {
  if (c.rampAtmPerSecond != 0.0 && !c.constantVolume) {
    return std::make_shared<RampReactor>(sol, c.Patm * 101325.0, c.rampAtmPerSecond * 101325.0);
  }
  return Cantera::newReactor4(c.constantVolume ? "IdealGasReactor" : "IdealGasConstPressureReactor",
                              sol, false);
}

// Leaves `sol` changed: the multipliers stay set and the gas ends at the last state reached. The
// end time is tested before a step, so a crossing in a step that runs past tEnd still counts.
double delayOf(const ReferenceCase& c, std::shared_ptr<Cantera::Solution> sol, double Tign,
               double rtol, double atol, const std::vector<int>& rxns, double multiplier,
               double tEnd) {
  sol->thermo()->setState_TPX(c.T0, c.Patm * 101325.0, c.composition);
  for (int rxn : rxns) {
    sol->kinetics()->setMultiplier(rxn, multiplier);
  }
  auto reactor = referenceReactor(c, sol);
  Cantera::ReactorNet net(reactor);
  net.setTolerances(rtol, atol);
  // The initial state serves as the first point, so a crossing within the very first step can be
  // interpolated too.
  double tPrev = 0.0, TPrev = c.T0;
  while (net.time() < tEnd) {
    double t = net.step();
    double T = reactor->temperature();
    if (T >= Tign) {
      // From 1300 K at 1.0e-4 s to 1500 K at 1.1e-4 s, a Tign of 1400 K gives 1.05e-4 s.
      return tPrev + (Tign - TPrev) * (t - tPrev) / (T - TPrev);
    }
    tPrev = t;
    TPrev = T;
  }
  return NAN;
}

}  // namespace

double referenceIgnitionDelay(const ReferenceCase& c, double Tign, double rtol, double atol,
                              int rxn, double multiplier, double tEnd) {
  // A negative rxn becomes an empty list, which leaves every rate as the mechanism has it.
  return referenceGroupIgnitionDelay(
      c, Tign, rtol, atol, rxn >= 0 ? std::vector<int>{rxn} : std::vector<int>(), multiplier, tEnd);
}

double referenceGroupIgnitionDelay(const ReferenceCase& c, double Tign, double rtol, double atol,
                                   const std::vector<int>& rxns, double multiplier, double tEnd) {
  return delayOf(c, Cantera::newSolution(c.mechanism, "", "none"), Tign, rtol, atol, rxns,
                 multiplier, tEnd);
}

ShiftedReference referenceShiftedIgnition(const ReferenceCase& c, const std::string& species,
                                          double dH, double rtol, double atol) {
  auto sol = Cantera::newSolution(c.mechanism, "", "none");
  auto thermo = sol->thermo();
  size_t k = thermo->speciesIndex(species);
  auto original = thermo->species(k);
  // The constant of h/R in each NASA7 range: a6, the sixth coefficient.
  Cantera::AnyMap parameters = original->thermo->parameters();
  parameters.applyUnits();
  auto ranges = parameters["data"].asVector<std::vector<double>>();
  // a6 is in kelvin, hence the division by R in J/(kmol K): a dH of 8.314e6 J/kmol adds about
  // 1000. The same shift in every range keeps the enthalpy continuous between ranges and leaves
  // the heat capacity alone.
  for (auto& a : ranges) a.at(5) += dH / Cantera::GasConstant;
  parameters["data"] = ranges;
  auto shifted = std::make_shared<Cantera::Species>(original->name, original->composition,
                                                    original->charge, original->size);
  shifted->thermo = Cantera::newSpeciesThermo(parameters);
  thermo->modifySpecies(k, shifted);
  // Rate data cached with the old enthalpy, such as equilibrium constants, must be computed again.
  sol->kinetics()->invalidateCache();

  // referenceIgnitionTemperature would load the mechanism without the shift, so its steps are
  // repeated on this gas. Equilibrating leaves the gas burnt; delayOf sets the initial state
  // again.
  thermo->setState_TPX(c.T0, c.Patm * 101325.0, c.composition);
  thermo->equilibrate(c.constantVolume ? "UV" : "HP");
  double Tign = c.T0 + 0.2 * (thermo->temperature() - c.T0);
  return {Tign, delayOf(c, sol, Tign, rtol, atol, {}, 1.0, 1.0)};
}

// Costs two integrations per reaction. One Tign serves them all, because a rate multiplier does
// not move the equilibrium. If either run fails to ignite, its NaN carries into S_k.
std::map<int, double> referenceSensitivities(const ReferenceCase& c, int nrxns, double h,
                                             double rtol) {
  double Tign = referenceIgnitionTemperature(c);
  std::map<int, double> s;
  for (int k = 0; k < nrxns; k++) {
    double up = referenceIgnitionDelay(c, Tign, rtol, 1e-20, k, 1 + h);
    double down = referenceIgnitionDelay(c, Tign, rtol, 1e-20, k, 1 - h);
    // For a delay proportional to 1/m_k, the quotient is exactly -1 whatever h is.
    s[k] = (std::log(up) - std::log(down)) / (std::log(1 + h) - std::log(1 - h));
  }
  return s;
}

RampCase h2AirRamp() {
  // The pressure ends at 2 + 1e4 * 2e-4 = 4 atm. P0 must stay equal to the "2" given to the run
  // below.
  const double T0 = 1100.0, P0 = 2.0, rate = 1e4, tEnd = 2e-4;
  std::string history = "# t P dPdt\n";
  for (double t : {0.0, tEnd / 4, tEnd / 2, tEnd}) {
    char row[96];
    // 17 significant digits let the reader recover the same doubles. Each number takes at most 24
    // characters, so a row fits the buffer.
    snprintf(row, sizeof row, "%.17g %.17g %.17g\n", t, P0 + rate * t, rate);
    history += row;
  }
  return {RunCase::h2Air().temperature(T0).pressure("2").without("-t").flag("-d"),
          {"h2o2.yaml", h2AirComposition, T0, P0, false, rate},
          history};
}

// `top` must not exceed the number of reactions. A size mismatch ends this function only; the
// calling test goes on.
void expectTopAgree(const std::map<int, double>& printed, const std::map<int, double>& reference,
                    int top, double rtol) {
  ASSERT_EQ(printed.size(), reference.size());
  auto rank = rankByMagnitude(reference);
  for (int i = 0; i < top; i++) {
    const int k = rank[i];
    const double S = printed.at(k), bf = reference.at(k);
    EXPECT_LT(std::fabs(S / bf - 1), rtol)
        << "rank " << i + 1 << ", reaction " << k << ": " << S << " against " << bf;
  }
}

namespace {

// The vertex of the parabola through (t-1, q-1), (t0, q0), (t1, q1) on a
// uniform grid of spacing h: its time and value.
std::pair<double, double> vertex(double t0, double h, double qm, double q0, double qp) {
  // Values 0, 4, 2 at spacing 1 give a = -3 and b = 1: the vertex lies 1/6 after t0, at about
  // 4.083. The three points must not be on a line, or a is 0.
  const double a = 0.5 * (qp - 2 * q0 + qm) / (h * h), b = 0.5 * (qp - qm) / h;
  const double dt = -b / (2 * a);
  return {t0 + dt, q0 + b * dt + a * dt * dt};
}

// The interior grid index of q's largest value, or -1 when it lies at an end.
int interiorMaximum(const std::vector<double>& q) {
  // The strict comparison keeps the first of equal values: {1, 3, 3, 2} gives 1, while {1, 2, 3}
  // gives -1. The left neighbour is thus strictly lower, so vertex gets a proper peak and stays
  // within half a step of it.
  int best = 0;
  for (int i = 1; i < static_cast<int>(q.size()); i++) {
    if (q[i] > q[best]) best = i;
  }
  return best > 0 && best + 1 < static_cast<int>(q.size()) ? best : -1;
}

// Central differences (one-sided at the ends).
std::vector<double> rate(const std::vector<double>& q, double h) {
  // Needs at least two values.
  const size_t n = q.size();
  std::vector<double> d(n);
  for (size_t i = 1; i + 1 < n; i++) d[i] = (q[i + 1] - q[i - 1]) / (2 * h);
  d[0] = (q[1] - q[0]) / h;
  d[n - 1] = (q[n - 1] - q[n - 2]) / h;
  return d;
}

// The first time q reaches `level`, linear between grid values.
double firstCrossing(const std::vector<double>& q, double h, double level) {
  // A curve that starts at or above the level has not crossed it until it falls below and rises
  // again. For {0, 4, 10} with h = 1, level 7 is reached at 1.5.
  for (size_t i = 1; i < q.size(); i++) {
    if (q[i] >= level && q[i - 1] < level) {
      return h * (i - 1 + (level - q[i - 1]) / (q[i] - q[i - 1]));
    }
  }
  return NAN;
}

double peakTime(const std::vector<double>& q, double h) {
  const int i = interiorMaximum(q);
  return i < 0 ? NAN : vertex(i * h, h, q[i - 1], q[i], q[i + 1]).first;
}

// The tangent at q's steepest rise, back to q's initial value.
double extrapolatedTime(const std::vector<double>& q, double h) {
  const std::vector<double> d = rate(q, h);
  const int i = interiorMaximum(d);
  if (i < 0) return NAN;
  auto [tStar, slope] = vertex(i * h, h, d[i - 1], d[i], d[i + 1]);
  // q at tStar on its own parabola.
  const double value =
      q[i] + (q[i + 1] - q[i - 1]) / (2 * h) * (tStar - i * h) +
      0.5 * (q[i + 1] - 2 * q[i] + q[i - 1]) / (h * h) * (tStar - i * h) * (tStar - i * h);
  // With value 10 at tStar = 3, slope 3 and q[0] = 4, the tangent meets the initial value at 3 -
  // 6/3 = 1.
  return tStar - (value - q[0]) / slope;
}

}  // namespace

std::map<std::string, double> referenceDefinitionDelays(const ReferenceCase& c, double tEnd,
                                                        int points, double rise,
                                                        const std::string& species, double rtol,
                                                        int rxn, double multiplier) {
  auto sol = Cantera::newSolution(c.mechanism, c.phase, "none");
  if (rxn >= 0) sol->kinetics()->setMultiplier(rxn, multiplier);
  auto gas = sol->thermo();
  gas->setState_TPX(c.T0, c.Patm * 101325.0, c.composition);
  ReferenceNetwork network = referenceNetwork(c, sol);
  auto reactor = network.reactor;
  Cantera::ReactorNet net(reactor);
  net.setTolerances(rtol, 1e-20);
  const size_t k = gas->speciesIndex(species, true);
  const double h = tEnd / (points - 1);
  // Rounded, because the quotient may fall just short of an integer. With h = 1e-6 s, an end of
  // compression at 2e-4 s is index 200; without one it is 0.
  const int eoc = static_cast<int>(std::lround(c.endOfCompression / h));
  std::vector<double> T(points), P(points), X(points);
  double Tign = referenceIgnitionTemperature(c);
  for (int i = 0; i < points; i++) {
    if (i > 0) net.advance(i * h);
    T[i] = reactor->temperature();
    P[i] = reactor->pressure();
    // `gas` is the reactor's own gas, so it holds the composition at this grid time.
    X[i] = gas->moleFraction(k);
    if (!c.volumeHistory.empty() && i == eoc) {
      // A second gas is equilibrated, because doing so to `gas` would disturb the integration
      // still under way.
      auto frozen = Cantera::newSolution(c.mechanism, c.phase, "none")->thermo();
      std::vector<double> Y(gas->nSpecies());
      gas->getMassFractions(Y.data());
      frozen->setMassFractions(Y.data());
      frozen->setState_TD(gas->temperature(), gas->density());
      frozen->equilibrate("UV");
      Tign = T[i] + 0.2 * (frozen->temperature() - T[i]);
    }
  }
  // The peaks are looked for after the end of compression.
  for (auto* q : {&T, &P, &X}) q->erase(q->begin(), q->begin() + eoc);
  // Index 0 now stands for the end of compression, so the helpers' times count from there and q[0]
  // is the compressed state. `start` is added back at the end, making the results times from t =
  // 0.
  const double start = eoc * h;
  std::map<std::string, double> d;
  char riseKey[64];
  snprintf(riseKey, sizeof riseKey, "T-rise:%g", rise);
  d[riseKey] = firstCrossing(T, h, c.T0 + rise);
  d["max-dTdt"] = peakTime(rate(T, h), h);
  d["max-dPdt"] = peakTime(rate(P, h), h);
  d["max:" + species] = peakTime(X, h);
  d["max-slope:" + species] = peakTime(rate(X, h), h);
  const int i = interiorMaximum(X);
  d["half-max:" + species] =
      i < 0 ? NAN : firstCrossing(X, h, 0.5 * vertex(i * h, h, X[i - 1], X[i], X[i + 1]).second);
  d["extrapolated:T"] = extrapolatedTime(T, h);
  d["extrapolated:P"] = extrapolatedTime(P, h);
  d["extrapolated:" + species] = extrapolatedTime(X, h);
  d["T-threshold"] = firstCrossing(T, h, Tign);
  const std::vector<double> dT = rate(T, h);
  // -1 when the steepest rise lies at an end of the grid; the loop below then does not run and
  // first-stage stays NaN.
  const int main = interiorMaximum(dT);
  d["first-stage"] = NAN;
  for (int j = 1; j < main && std::isnan(d["first-stage"]); j++) {
    if (!(dT[j] > dT[j - 1] && dT[j] >= dT[j + 1]) || T[j] - T[0] < 1.0) continue;
    double dip = dT[j];
    // The lowest rate between this maximum and the main one decides: after a peak of 100, a dip to
    // 40 makes it a first stage, a dip to 60 does not.
    for (int m = j; m < main; m++) dip = std::min(dip, dT[m]);
    if (dip <= 0.5 * dT[j]) d["first-stage"] = vertex(j * h, h, dT[j - 1], dT[j], dT[j + 1]).first;
  }
  for (auto& entry : d) entry.second += start;
  return d;
}

// Needs a volume history whose rows span every time in `t`. The composition stays as set, and each
// temperature follows from the initial entropy and the scaled specific volume, with no
// integration.
std::vector<double> isentropicTemperatures(const ReferenceCase& c, const std::vector<double>& t) {
  auto gas = Cantera::newSolution(c.mechanism, c.phase, "none")->thermo();
  gas->setState_TPX(c.T0, c.Patm * 101325.0, c.composition);
  const double s0 = gas->entropy_mass(), v0 = 1.0 / gas->density();
  VolumeRate volume(c.volumeHistory);
  std::vector<double> T;
  for (double ti : t) {
    gas->setState_SV(s0, v0 * volume.ratio(ti));
    T.push_back(gas->temperature());
  }
  return T;
}

// Every run computes all the definitions and keeps one; a name that is not among the keys throws
// from at(). The logarithms take times from t = 0, compression included.
std::map<int, double> referenceDefinitionSensitivities(const ReferenceCase& c,
                                                       const std::string& definition, double tEnd,
                                                       int points, double rise,
                                                       const std::string& species,
                                                       const std::vector<int>& rxns, double h) {
  std::map<int, double> S;
  for (int k : rxns) {
    const double up =
        referenceDefinitionDelays(c, tEnd, points, rise, species, 1e-13, k, 1 + h).at(definition);
    const double down =
        referenceDefinitionDelays(c, tEnd, points, rise, species, 1e-13, k, 1 - h).at(definition);
    S[k] = (std::log(up) - std::log(down)) / (std::log(1 + h) - std::log(1 - h));
  }
  return S;
}
