/*
 * Computes ignition delays, shifted-enthalpy cases and brute-force sensitivities with Cantera, and
 * compares printed sensitivities against them. The delay functions end in delayOf, which sets the
 * initial state, applies rate multipliers, builds a reactor and steps it until the temperature
 * reaches Tign. Callers load the mechanism afresh for a run, because multipliers and modified
 * species stay in the Solution object. Pressures arrive in atm and are converted to Pa where
 * Cantera takes them.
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
#include "support/fields.h"

double referenceIgnitionTemperature(const ReferenceCase& c) {
  auto gas = Cantera::newSolution(c.mechanism, "", "none")->thermo();
  gas->setState_TPX(c.T0, c.Patm * 101325.0, c.composition);
  gas->equilibrate(c.constantVolume ? "UV" : "HP");
  // One fifth of the way to equilibrium: from T0 = 1000 K with an equilibrium at 2500 K, the
  // ignition temperature is 1300 K.
  return c.T0 + 0.2 * (gas->temperature() - c.T0);
}

namespace {

// The constant-pressure reactor with its pressure imposed: at every
// evaluation the state's pressure is the ramp's, and the compression work
// enters the energy equation (m c_p dT/dt gains V dP/dt).
class RampReactor : public Cantera::IdealGasConstPressureReactor {
 public:
  RampReactor(std::shared_ptr<Cantera::Solution> sol, double P0, double rate)
      : IdealGasConstPressureReactor(sol, false), P0_(P0), rate_(rate) {}

  // The order matters. The pressure is set first, the density then follows from it and gives the
  // volume of the fixed mass, and the state is saved so that the base class evaluates its rates at
  // the imposed pressure rather than at the one left from before.
  void eval(double t, double* LHS, double* RHS) override {
    m_pressure = P0_ + rate_ * t;
    m_thermo->setPressure(m_pressure);
    m_vol = m_mass / m_thermo->density();
    m_thermo->saveState(m_state);
    IdealGasConstPressureReactor::eval(t, LHS, RHS);
    // Equation 1 is the energy equation, with m c_p on its left side, so V dP/dt is added
    // undivided. It must come after the base eval, which writes RHS[1].
    RHS[1] += m_vol * rate_;
  }

 private:
  double P0_, rate_;  // Pa, Pa/s
};

std::shared_ptr<Cantera::Reactor> referenceReactor(const ReferenceCase& c,
                                                   std::shared_ptr<Cantera::Solution> sol) {
  // A ramp given together with constant volume is ignored: the volume then determines the
  // pressure.
  if (c.rampAtmPerSecond != 0.0 && !c.constantVolume) {
    return std::make_shared<RampReactor>(sol, c.Patm * 101325.0, c.rampAtmPerSecond * 101325.0);
  }
  return Cantera::newReactor4(c.constantVolume ? "IdealGasReactor" : "IdealGasConstPressureReactor",
                              sol, false);
}

double delayOf(const ReferenceCase& c, std::shared_ptr<Cantera::Solution> sol, double Tign,
               double rtol, double atol, const std::vector<int>& rxns, double multiplier,
               double tEnd) {
  // The reactor takes its initial contents from the Solution, so the state must be set before the
  // reactor is built.
  sol->thermo()->setState_TPX(c.T0, c.Patm * 101325.0, c.composition);
  for (int rxn : rxns) {
    sol->kinetics()->setMultiplier(rxn, multiplier);
  }
  auto reactor = referenceReactor(c, sol);
  Cantera::ReactorNet net(reactor);
  net.setTolerances(rtol, atol);
  double tPrev = 0.0, TPrev = c.T0;
  // The time is tested before the step, so a last step that runs past tEnd can still report a
  // crossing.
  while (net.time() < tEnd) {
    double t = net.step();
    double T = reactor->temperature();
    if (T >= Tign) {
      // Linear interpolation between the last two points: with 1290 K at 1.0e-3 s, 1310 K at
      // 1.1e-3 s and Tign = 1300 K the delay is 1.05e-3 s. As long as T0 is below Tign, TPrev is
      // too, and the divisor is positive.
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
  // A negative rxn becomes an empty list, and the multiplier is then not applied to anything.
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
  // Resolves the units attached to the entries, so that the coefficients can be read as plain
  // numbers.
  parameters.applyUnits();
  auto ranges = parameters["data"].asVector<std::vector<double>>();
  // a6 is in kelvin, so dH in J/kmol is divided by the gas constant: 8.314e6 J/kmol adds about
  // 1000 K. Shifting every range by the same amount keeps the enthalpy continuous where the ranges
  // meet.
  for (auto& a : ranges) a.at(5) += dH / Cantera::GasConstant;
  parameters["data"] = ranges;
  // modifySpecies accepts new thermo data only for a species of the same name and composition,
  // hence the copy of these fields.
  auto shifted = std::make_shared<Cantera::Species>(original->name, original->composition,
                                                    original->charge, original->size);
  shifted->thermo = Cantera::newSpeciesThermo(parameters);
  thermo->modifySpecies(k, shifted);
  // Rate data cached with the old enthalpy, such as equilibrium constants, would otherwise be
  // reused.
  sol->kinetics()->invalidateCache();

  thermo->setState_TPX(c.T0, c.Patm * 101325.0, c.composition);
  thermo->equilibrate(c.constantVolume ? "UV" : "HP");
  double Tign = c.T0 + 0.2 * (thermo->temperature() - c.T0);
  // The gas is at equilibrium here; delayOf puts it back to the initial state before integrating.
  return {Tign, delayOf(c, sol, Tign, rtol, atol, {}, 1.0, 1.0)};
}

std::map<int, double> referenceSensitivities(const ReferenceCase& c, int nrxns, double h,
                                             double rtol) {
  // One threshold serves all runs, since rate multipliers do not move the equilibrium.
  double Tign = referenceIgnitionTemperature(c);
  std::map<int, double> s;
  for (int k = 0; k < nrxns; k++) {
    double up = referenceIgnitionDelay(c, Tign, rtol, 1e-20, k, 1 + h);
    double down = referenceIgnitionDelay(c, Tign, rtol, 1e-20, k, 1 - h);
    // With h = 1e-3 the divisor is about 0.002, so a ratio up/down of 0.999 gives S of about -0.5.
    s[k] = (std::log(up) - std::log(down)) / (std::log(1 + h) - std::log(1 - h));
  }
  return s;
}

RampCase h2AirRamp() {
  const double T0 = 1100.0, P0 = 2.0, rate = 1e4, tEnd = 2e-4;
  std::string history = "# t P dPdt\n";
  // The rows hold 2, 2.5, 3 and 4 atm at 0, 5e-5, 1e-4 and 2e-4 s. Seventeen significant digits
  // let the doubles be read back exactly.
  for (double t : {0.0, tEnd / 4, tEnd / 2, tEnd}) {
    char row[96];
    snprintf(row, sizeof row, "%.17g %.17g %.17g\n", t, P0 + rate * t, rate);
    history += row;
  }
  // The pressure text must stay equal to P0, from which the reference and the history are built.
  return {RunCase::h2Air().temperature(T0).pressure("2").without("-t").flag("-d"),
          {"h2o2.yaml", h2AirComposition, T0, P0, false, rate},
          history};
}

void expectTopAgree(const std::map<int, double>& printed, const std::map<int, double>& reference,
                    int top, double rtol) {
  ASSERT_EQ(printed.size(), reference.size());
  auto rank = rankByMagnitude(reference);
  // top must not exceed the number of reactions, as rank is indexed unchecked.
  for (int i = 0; i < top; i++) {
    const int k = rank[i];
    const double S = printed.at(k), bf = reference.at(k);
    // The ratio keeps the sign: values of 1 and -1 differ by 2 here, and a NaN fails as well.
    EXPECT_LT(std::fabs(S / bf - 1), rtol)
        << "rank " << i + 1 << ", reaction " << k << ": " << S << " against " << bf;
  }
}
