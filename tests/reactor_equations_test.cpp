// The reactor equations on their own, with a gas and no run: the rates
// against Cantera's reactor network at the same state, and the rate
// Jacobian against central differences of the rates in every closure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cantera/base/Solution.h"
#include "cantera/thermo/ThermoPhase.h"
#include "cantera/zeroD/ReactorFactory.h"
#include "cantera/zeroD/ReactorNet.h"
#include "core/ideal_gas_mix.h"
#include "core/layout.h"
#include "reactor/reactor_equations.h"
#include "reactor/reactor_jacobian.h"

namespace {

// Pressure-dependent rates of several kinds (falloff, three bodies, rates at
// fixed pressures, a Chebyshev fit), so that the constant-volume closure's
// pressure reaches the rates too.
const std::string mechanism = std::string(TAUSENS_FIXTURES) + "/h2o2_pdep.yaml";
// Hydrogen and air part way through the induction, radicals present.
const char* composition = "H2:2,O2:1,N2:3.76,H:0.02,O:0.01,OH:0.02,HO2:0.002,H2O2:0.001,H2O:0.2";
constexpr double T0 = 1150.0, P0 = 2.0 * 101325.0;

// A reactor over its own gas and buffers.
struct TestReactor {
  IdealGasMix gas{mechanism, ""};
  int nsp = static_cast<int>(gas.nSpecies());
  std::vector<double> wdot = std::vector<double>(nsp), energies = std::vector<double>(nsp);
  std::vector<double> Y = std::vector<double>(nsp);
  double rho0 = 0.0;

  TestReactor() {
    gas.setState_TPX(T0, P0, composition);
    gas.getMassFractions(Y.data());
    rho0 = gas.density();
  }
  Reactor reactor(ReactorMode mode) {
    return Reactor{&gas, mode, rho0, wdot.data(), energies.data()};
  }
};

// dT/dt and dY_k/dt of Cantera's reactor (IdealGasReactor at constant
// volume, IdealGasConstPressureReactor otherwise) at (T0, P0, composition),
// in the state layout.
std::vector<double> canteraRates(bool constantVolume) {
  auto sol = Cantera::newSolution(mechanism, "", "none");
  sol->thermo()->setState_TPX(T0, P0, composition);
  auto reactor = Cantera::newReactor4(
      constantVolume ? "IdealGasReactor" : "IdealGasConstPressureReactor", sol, false);
  Cantera::ReactorNet net(reactor);
  net.initialize();
  std::vector<double> y(net.neq()), ydot(net.neq());
  net.getState(y.data());
  net.eval(0.0, y.data(), ydot.data(), nullptr);
  // Their states: (m, V, T, Y) at constant volume, (m, T, Y) otherwise.
  const int T = constantVolume ? 2 : 1;
  std::vector<double> rates(ydot.begin() + T, ydot.end());
  return rates;
}

double largestMagnitude(const double* v, int n) {
  double m = 0.0;
  for (int i = 0; i < n; i++) m = std::max(m, std::fabs(v[i]));
  return m;
}

TEST(ReactorEquations, RatesAreThoseOfCanterasReactorNetwork) {
  for (ReactorMode mode : {ReactorMode::constantPressure, ReactorMode::constantVolume}) {
    const bool cv = mode == ReactorMode::constantVolume;
    SCOPED_TRACE(cv ? "constant volume" : "constant pressure");
    TestReactor t;
    std::vector<double> rates(t.nsp + 1);
    reactorRates(t.reactor(mode), T0, t.Y.data(), P0, 0.0, rates.data());
    const std::vector<double> expected = canteraRates(cv);
    ASSERT_EQ(expected.size(), rates.size());
    // The energy equation's gas constant is 8314.4621 J/(kmol K), Cantera's
    // 8314.462618...: 6e-8 apart.
    EXPECT_NEAR(rates[Layout::Tindex], expected[Layout::Tindex],
                1e-7 * std::fabs(expected[Layout::Tindex]));
    const double largestY = largestMagnitude(expected.data() + Layout::Yindex, t.nsp);
    ASSERT_GT(largestY, 0.0);
    for (int k = 0; k < t.nsp; k++) {
      EXPECT_NEAR(rates[Layout::Yindex + k], expected[Layout::Yindex + k], 1e-12 * largestY)
          << t.gas.speciesName(k);
    }
  }
}

// The pressure-rise rate is the caller's: the imposed closure with a fast
// compression (dT/dt's share of it depends on T through rho c_p), the
// constant-volume closure (the pressure follows the state), and constant
// pressure.
TEST(ReactorEquations, JacobianIsTheDerivativeOfTheRatesAtTheGivenPressureRiseRate) {
  struct Case {
    const char* name;
    ReactorMode mode;
    double dPdt;              // Pa/s
    double volumeRate = 0.0;  // 1/s, (dV/dt)/V of a moving volume
  };
  // A moving volume compressed fast: its work -P V'/V follows the state's pressure.
  const Case cases[] = {{"constant pressure", ReactorMode::constantPressure, 0.0},
                        {"constant volume", ReactorMode::constantVolume, 0.0},
                        {"imposed pressure", ReactorMode::imposedPressure, 1e9},
                        {"moving volume", ReactorMode::movingVolume, 0.0, -500.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestReactor t;
    Reactor r = t.reactor(c.mode);
    r.volumeRate = c.volumeRate;
    const int n = t.nsp + 1;
    std::vector<double> u(n), rates(n), jac(static_cast<size_t>(n) * n);
    u[Layout::Tindex] = T0;
    std::copy(t.Y.begin(), t.Y.end(), u.begin() + Layout::Yindex);
    auto at = [&](const std::vector<double>& v, double* out) {
      reactorRates(r, v[Layout::Tindex], v.data() + Layout::Yindex, P0, c.dPdt, out);
    };
    at(u, rates.data());
    reactorRateJacobian(r, T0, t.Y.data(), P0, c.dPdt, rates.data(), jac.data());
    // Column by column against central differences, each against the
    // column's largest entry.
    double worst = 0.0;
    std::vector<double> up(n), down(n);
    for (int m = 0; m < n; m++) {
      const double h = m == Layout::Tindex ? 1e-3 : 1e-7;
      std::vector<double> v = u;
      v[m] = u[m] + h;
      at(v, up.data());
      v[m] = u[m] - h;
      at(v, down.data());
      const double* column = jac.data() + static_cast<long>(m) * n;
      const double scale = largestMagnitude(column, n);
      ASSERT_GT(scale, 0.0) << "column " << m;
      for (int i = 0; i < n; i++) {
        worst = std::max(worst, std::fabs(column[i] - (up[i] - down[i]) / (2 * h)) / scale);
      }
    }
    EXPECT_LE(worst, 1e-5);
  }
}

}  // namespace
