#include "ignition_events.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include <cvodes/cvodes.h>

#include "cantera/base/ctexceptions.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/diagnostics.h"
#include "core/ideal_gas_mix.h"
#include "core/user_data.h"
#include "reactor/reactor_mode.h"

namespace {

// A local maximum counts as a stage of its own when the quantity falls to
// at most this fraction of it before a larger one, and the temperature
// there has risen by at least stageRise since the start: wiggles of the
// solver's round-off raise nothing.
const double stageDip = 0.5;
const double stageRise = 1.0;  // K

// The spellings of an excited state that mechanisms use, after its ground
// state's name.
const char* const excitedSuffixes[] = {"*", "(A)", "V"};

// The species of that name; without one, the only one whose name differs in
// case alone (as Cantera reads a composition).
int findSpecies(const IdealGasMix* gas, const std::string& name) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
  };
  int caseless = -1, matches = 0;
  for (size_t k = 0; k < gas->nSpecies(); k++) {
    const std::string& s = gas->speciesName(k);
    if (s == name) return static_cast<int>(k);
    if (lower(s) == lower(name)) {
      caseless = static_cast<int>(k);
      matches++;
    }
  }
  return matches == 1 ? caseless : -1;
}

// The ground state's name when `name` spells an excited state ("OH*",
// "OH(A)"); empty otherwise.
std::string groundState(const std::string& name) {
  for (const char* suffix : {"*", "(A)"}) {
    const size_t n = strlen(suffix);
    if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) {
      return name.substr(0, name.size() - n);
    }
  }
  return "";
}

// The root of f between a and b, where f(a) and f(b) differ in sign:
// regula falsi with the Illinois halving, bisection where its point leaves
// the bracket; to the last bits of the time.
template <class F>
double locateRoot(F f, double a, double b, double fa, double fb) {
  int side = 0;
  for (int i = 0; i < 200 && b - a > 4 * 2.2e-16 * std::max(std::fabs(a), std::fabs(b)); i++) {
    double t = b - fb * (b - a) / (fb - fa);
    if (!(t > a && t < b)) t = 0.5 * (a + b);
    const double ft = f(t);
    if (std::isnan(ft)) break;
    if ((ft > 0.0) == (fa > 0.0)) {
      a = t;
      fa = ft;
      if (side == -1) fb *= 0.5;
      side = -1;
    } else {
      b = t;
      fb = ft;
      if (side == 1) fa *= 0.5;
      side = 1;
    }
  }
  return std::fabs(fa) < std::fabs(fb) ? a : b;
}

// A local maximum of a search's quantity: where, how large, the
// temperature there.
struct Maximum {
  double t, q, T;
};

// The search for the largest value of q over the run: q is the quantity
// (order 0) or its rate (order 1); its maxima are the roots of dq/dt where
// it turns from rising to falling.
struct PeakSearch {
  TrackedQuantity what;
  int order = 0;
  bool started = false;
  double gPrev = 0.0;
  double qFirst = NAN, qLast = NAN;
  std::vector<double> endT, endQ;  // q at the steps' ends, for the stages' dips
  std::vector<Maximum> maxima;
  int best = -1;  // the largest maximum
  std::vector<double> yBest;
  double QBest = 0.0;  // the quantity itself there (for the extrapolation)

  double q(const QuantityDerivatives& d) const { return order == 0 ? d.Q : d.dQ; }
  double g(const QuantityDerivatives& d) const { return order == 0 ? d.dQ : d.d2Q; }
  // Whether the largest value over the run is an interior maximum.
  bool peaked() const {
    if (best < 0) return false;
    const double m = maxima[best].q;
    return !(qFirst > m) && !(qLast > m);
  }
};

// The first time T reaches `level` after the start.
struct Crossing {
  double level = NAN;
  bool found = false;
  double t = 0.0;
  std::vector<double> y;
};

// The species's mole fraction at five equally spaced times of each step, for
// the first time it reaches half its peak, known only at the end.
struct StepNodes {
  double a, b;
  double X[5];
};

double lagrange5(const StepNodes& s, double t) {
  const double u = (t - s.a) / (s.b - s.a) * 4.0;
  double sum = 0.0;
  for (int j = 0; j < 5; j++) {
    double w = 1.0;
    for (int m = 0; m < 5; m++) {
      if (m != j) w *= (u - m) / (j - m);
    }
    sum += w * s.X[j];
  }
  return sum;
}

}  // namespace

struct IgnitionEvents::State {
  UserData* data;
  const IgnitionDefinition& def;
  double start;
  Vector y, dy, d2y;
  void* mem = nullptr;
  bool inWindow = false;
  double Tstart = NAN;
  double Qstart = NAN;  // the definition's quantity at the start (extrapolation's baseline)
  TrackedQuantity defQuantity;
  PeakSearch stages;  // dT/dt: the first stage
  PeakSearch peak;    // the definition's own (peak definitions, half-max)
  bool usesPeak = false;
  Crossing crossing;  // threshold, T-rise
  std::vector<StepNodes> nodes;
  IgnitionEvent event;
  bool haveEvent = false;

  State(UserData* d, double s) : data(d), def(d->options.ignition), start(s) {
    SUNContext ctx = d->sunctx.get();
    y = newVector(d->layout.neq, ctx);
    dy = newVector(d->layout.neq, ctx);
    d2y = newVector(d->layout.neq, ctx);
    defQuantity = {def.quantity, d->ignition.species};
    stages.what = {IgnitionQuantity::temperature, -1};
    stages.order = 1;
    peak.what = defQuantity;
    switch (def.kind) {
      case IgnitionKind::maxRate:
      case IgnitionKind::maxSlope:
      case IgnitionKind::extrapolated:
        peak.order = 1;
        usesPeak = true;
        break;
      case IgnitionKind::peak:
      case IgnitionKind::halfMax:
        peak.order = 0;
        usesPeak = true;
        break;
      default: break;
    }
  }

  bool ready() const { return y && dy && d2y; }

  // y, y' and y'' of the interpolant at t (a derivative above the
  // interpolant's order is 0).
  bool interpolate(double t, int order) {
    N_Vector v[3] = {y.get(), dy.get(), d2y.get()};
    int q = 0;
    CVodeGetLastOrder(mem, &q);
    for (int k = 0; k < 3; k++) {
      if (k > order || k > q || CVodeGetDky(mem, t, k, v[k]) != CV_SUCCESS) {
        if (k == 0) return false;
        N_VConst(0.0, v[k]);
      }
    }
    return true;
  }

  QuantityDerivatives derivatives(const TrackedQuantity& what, double t) {
    return quantityDerivatives(data, what, t, values(y), values(dy), values(d2y));
  }

  // The search's g at t, on the interpolant.
  double gAt(const PeakSearch& s, double t) {
    if (!interpolate(t, s.order + 1)) return NAN;
    return s.g(derivatives(s.what, t));
  }

  void stepSearch(PeakSearch& s, double a, double b, const QuantityDerivatives& atA,
                  const QuantityDerivatives& atB, bool first) {
    if (first) {
      s.qFirst = s.q(atA);
      s.gPrev = s.g(atA);
      s.endT.push_back(a);
      s.endQ.push_back(s.qFirst);
    }
    const double gb = s.g(atB);
    if (s.gPrev > 0.0 && !(gb > 0.0) && b > a) {
      const double t = locateRoot([&](double x) { return gAt(s, x); }, a, b, s.gPrev, gb);
      if (interpolate(t, s.order + 1)) {
        const QuantityDerivatives d = derivatives(s.what, t);
        s.maxima.push_back({t, s.q(d), values(y)[Layout::Tindex]});
        if (s.best < 0 || s.maxima.back().q > s.maxima[s.best].q) {
          s.best = static_cast<int>(s.maxima.size()) - 1;
          s.yBest.assign(values(y), values(y) + data->layout.neq);
          s.QBest = d.Q;
        }
      }
    }
    s.gPrev = gb;
    s.qLast = s.q(atB);
    s.endT.push_back(b);
    s.endQ.push_back(s.qLast);
  }

  double temperatureAt(double t) {
    return interpolate(t, 0) ? values(y)[Layout::Tindex] - crossing.level : NAN;
  }

  void stepCrossing(double a, double b, double Ta, double Tb, bool first) {
    if (crossing.found || !(Tb >= crossing.level)) return;
    double t = a;
    if (!(first && Ta >= crossing.level)) {
      t = locateRoot([&](double x) { return temperatureAt(x); }, a, b, Ta - crossing.level,
                     Tb - crossing.level);
    }
    crossing.found = true;
    crossing.t = t;
    if (interpolate(t, 0)) crossing.y.assign(values(y), values(y) + data->layout.neq);
  }

  // The step's ends are the search's own values; the three inner nodes take
  // the interpolant's state only.
  void stepNodes(double a, double b, double Xa, double Xb) {
    StepNodes n{a, b, {Xa, 0.0, 0.0, 0.0, Xb}};
    for (int j = 1; j < 4; j++) {
      const double t = a + (b - a) * j / 4.0;
      n.X[j] = CVodeGetDky(mem, t, 0, y.get()) == CV_SUCCESS ? moleFraction(values(y)) : NAN;
    }
    nodes.push_back(n);
  }

  double moleFraction(const double* state) const {
    double S = 0.0;
    for (int j = 0; j < data->layout.nsp; j++) {
      S += state[Layout::Yindex + j] / data->gas->molecularWeight(j);
    }
    const int k = defQuantity.species;
    return state[Layout::Yindex + k] / data->gas->molecularWeight(k) / S;
  }

  // At the end of compression: T0 and Teq of the threshold from the
  // compressed state (its adiabatic equilibrium at constant volume), the
  // state at y. Leaves the gas in some state: every evaluation sets its own.
  void compressedThreshold(double tEoc) {
    Results& r = data->results;
    const double T = values(y)[Layout::Tindex];
    IdealGasMix* gas = data->gas.get();
    const double rho = closedDensity(data, tEoc).Q;
    try {
      gas->setMassFractions_NoNorm(values(y) + Layout::Yindex);
      gas->setTemperature(T);
      gas->setDensity(rho);
      const double P = gas->pressure();
      gas->equilibrateAdiabatic(true);
      r.Teq = gas->temperature();
      r.Tign = T + ignitionFraction * (r.Teq - T);
      printResult("End of compression: %15.6es (T = %.6g K, P = %.6g Pa; Tign = %.6g K)\n", tEoc, T,
                  P, r.Tign);
    } catch (Cantera::CanteraError& err) {
      printDiagnostic("Error: the compressed state's equilibrium failed: %s\n", err.what());
    }
    r.endOfCompression = tEoc;
  }

  void afterStep(void* m, double t) {
    mem = m;
    double h = 0.0;
    CVodeGetLastStep(mem, &h);
    const double a = std::max(t - h, start), b = std::min(t, data->options.t1);
    if (!(b >= a) || !ready()) return;
    const bool first = !inWindow;
    QuantityDerivatives Ta, Da;
    if (first) {
      if (!interpolate(a, 2)) return;
      Ta = derivatives(stages.what, a);
      Da = derivatives(defQuantity, a);
      Tstart = Ta.Q;
      Qstart = Da.Q;
      inWindow = true;
      if (start > 0.0) compressedThreshold(a);
      crossing.level = def.kind == IgnitionKind::rise ? Tstart + def.rise : data->results.Tign;
    }
    if (!interpolate(b, 2)) return;
    const QuantityDerivatives Tb = derivatives(stages.what, b);
    const QuantityDerivatives Db = derivatives(defQuantity, b);
    const double TaValue = first ? Ta.Q : NAN;
    stepSearch(stages, a, b, Ta, Tb, first);
    if (usesPeak) stepSearch(peak, a, b, Da, Db, first);
    if (def.kind == IgnitionKind::threshold || def.kind == IgnitionKind::rise) {
      stepCrossing(a, b, TaValue, Tb.Q, first);
    }
    if (def.kind == IgnitionKind::halfMax) stepNodes(a, b, peak.endQ[peak.endQ.size() - 2], Db.Q);
  }

  // The first maximum of s that is a stage of its own before its largest.
  const Maximum* firstStage(const PeakSearch& s) const {
    if (!s.peaked()) return nullptr;
    const Maximum& main = s.maxima[s.best];
    size_t e = 0;
    for (int i = 0; i < s.best; i++) {
      const Maximum& m = s.maxima[i];
      if (!(m.q > 0.0) || m.T - Tstart < stageRise) continue;
      while (e < s.endT.size() && s.endT[e] <= m.t) e++;
      double dip = m.q;
      for (size_t j = e; j < s.endT.size() && s.endT[j] < main.t; j++) {
        dip = std::min(dip, s.endQ[j]);
      }
      if (dip <= stageDip * m.q) return &m;
    }
    return nullptr;
  }

  // The first time X reaches half its peak, on the steps' nodes.
  bool halfMaximum(double* when) const {
    const double half = 0.5 * peak.maxima[peak.best].q;
    for (const StepNodes& n : nodes) {
      for (int j = 1; j < 5; j++) {
        if (n.X[j] >= half) {
          if (j == 1 && n.X[0] >= half) {
            *when = n.a;
            return true;
          }
          double lo = n.a + (n.b - n.a) * (j - 1) / 4.0, hi = n.a + (n.b - n.a) * j / 4.0;
          *when = locateRoot([&](double x) { return lagrange5(n, x) - half; }, lo, hi,
                             n.X[j - 1] - half, n.X[j] - half);
          return true;
        }
      }
    }
    return false;
  }
};

IgnitionEvents::IgnitionEvents(UserData* data)
    : s_(std::make_unique<State>(
          data, followsVolumeHistory(data->options) ? data->volume.endOfCompression : 0.0)) {}

bool IgnitionEvents::thresholdArmed() const { return s_->inWindow || s_->start <= 0.0; }

IgnitionEvents::~IgnitionEvents() = default;

void IgnitionEvents::afterStep(void* mem, double t) { s_->afterStep(mem, t); }

const IgnitionEvent* IgnitionEvents::event() const { return s_->haveEvent ? &s_->event : nullptr; }

void IgnitionEvents::finish() {
  State& s = *s_;
  Results& r = s.data->results;
  const IgnitionDefinition& def = s.def;
  const Maximum* stage = s.firstStage(s.stages);
  if (stage) r.firstStageDelay = stage->t;
  const char* why = nullptr;  // why the definition found no delay
  auto setEvent = [&](double t, const std::vector<double>& y) {
    r.definitionDelay = t;
    r.definitionEvent = t;
    s.event = {t, y};
    s.haveEvent = !y.empty();
  };
  switch (def.kind) {
    case IgnitionKind::threshold:
    case IgnitionKind::rise:
      if (s.crossing.found) {
        setEvent(s.crossing.t, s.crossing.y);
      } else {
        why = "the temperature does not reach its level before the end time";
      }
      break;
    case IgnitionKind::firstStage:
      if (stage) {
        r.definitionDelay = stage->t;
        r.definitionEvent = stage->t;
      } else {
        why = "no first stage: dT/dt has no local maximum of its own before the main ignition";
      }
      break;
    case IgnitionKind::halfMax: {
      double t = 0.0;
      if (!s.peak.peaked()) {
        why = "the mole fraction has no peak before the end time";
      } else if (s.halfMaximum(&t)) {
        r.definitionDelay = t;
        r.definitionEvent = s.peak.maxima[s.peak.best].t;
        r.halfCrossing = t;
      } else {
        why = "the mole fraction's half maximum was not located";
      }
      break;
    }
    default:
      if (!s.peak.peaked()) {
        why = def.kind == IgnitionKind::peak
                  ? "the mole fraction has no peak before the end time (it is largest at an end)"
                  : "the rate of rise has no peak before the end time (it is largest at an end)";
        break;
      }
      const Maximum& m = s.peak.maxima[s.peak.best];
      setEvent(m.t, s.peak.yBest);
      if (def.kind == IgnitionKind::extrapolated) {
        // The tangent at the steepest rise, back to the quantity's initial value.
        r.definitionDelay = m.t - (s.peak.QBest - s.Qstart) / m.q;
      }
      if (const Maximum* early = s.firstStage(s.peak)) {
        printDiagnostic(
            "Note: %s has two peaks, the first at %.6e s and the largest at %.6e s: the delay "
            "is the largest's\n",
            def.text.c_str(), early->t, m.t);
      }
  }
  if (!isThresholdDefinition(def)) {
    if (r.definitionDelay) {
      printResult("Ignition Delay (%s): %15.6es\n", def.text.c_str(), *r.definitionDelay);
    } else {
      printResult("Ignition Delay (%s): none: %s\n", def.text.c_str(), why);
    }
  }
  if (stage && def.kind != IgnitionKind::firstStage) {
    printResult("First-stage Ignition Delay: %15.6es\n", stage->t);
  }
  if (r.endOfCompression && r.definitionDelay) {
    printResult("Ignition Delay after compression (%s): %15.6es\n", def.text.c_str(),
                *r.definitionDelay - *r.endOfCompression);
  }
}

int resolveIgnitionTarget(UserData* data) {
  const Options& o = data->options;
  const IgnitionDefinition& def = o.ignition;
  data->ignition = IgnitionTarget();
  if (def.quantity != IgnitionQuantity::species) return 0;
  const IdealGasMix* gas = data->gas.get();
  int k = findSpecies(gas, def.species);
  const std::string ground = groundState(def.species);
  std::string tried;
  if (k < 0 && !ground.empty()) {
    for (const char* suffix : excitedSuffixes) {
      const std::string name = ground + suffix;
      tried += (tried.empty() ? "" : ", ") + name;
      if (k < 0) k = findSpecies(gas, name);
    }
    if (k < 0 && !o.proxy.empty()) {
      k = findSpecies(gas, o.proxy);
      if (k < 0) {
        printDiagnostic("Error: --proxy %s: the mechanism has no species of that name\n",
                        o.proxy.c_str());
        return -1;
      }
      data->ignition.proxy = o.proxy;
      printDiagnostic(
          "Note: the mechanism has no excited state %s (looked for %s): %s follows %s instead "
          "(--proxy)\n",
          def.species.c_str(), tried.c_str(), def.text.c_str(), o.proxy.c_str());
    }
    if (k < 0) {
      printDiagnostic(
          "Error: --ignition %s: the mechanism has no excited state %s (looked for %s); give "
          "--proxy %s to follow the ground state instead\n",
          def.text.c_str(), def.species.c_str(), tried.c_str(), ground.c_str());
      return -1;
    }
  }
  if (k < 0) {
    printDiagnostic("Error: --ignition %s: the mechanism has no species '%s'\n", def.text.c_str(),
                    def.species.c_str());
    return -1;
  }
  data->ignition.species = k;
  return 0;
}
