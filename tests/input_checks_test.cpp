// Values a run would take but that are far likelier slips: a pressure in Pa
// given for atm, a temperature outside the mechanism's thermodynamic data.
// Refused with a message in the option's unit, run with --force; the values
// near the bounds still run. --limits tells a caller the bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "cantera/base/Solution.h"
#include "cantera/thermo/Species.h"
#include "cantera/thermo/SpeciesThermoInterpType.h"
#include "cantera/thermo/ThermoPhase.h"
#include "support/guarded_run.h"
#include "support/run_case.h"
#include "support/tool.h"

namespace {

// Independently of the mechanism loader: each species' own limits, the
// highest lower one and the lowest upper one.
std::pair<double, double> speciesRange(const std::string& mechanism) {
  auto thermo = Cantera::newSolution(mechanism, "", "none")->thermo();
  double lo = 0.0, hi = INFINITY;
  for (size_t k = 0; k < thermo->nSpecies(); k++) {
    lo = std::max(lo, thermo->species(k)->thermo->minTemp());
    hi = std::min(hi, thermo->species(k)->thermo->maxTemp());
  }
  return {lo, hi};
}

std::string text(double v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

struct Check {
  std::string name;
  RunCase run;
  std::string err;  // the whole of stderr; "" for a run that goes on (a note at most there)
};

TEST(InputChecks, ImplausibleValuesAreRefusedInTheirUnitAndNearTheBoundsTheyRun) {
  const auto [h2Lo, h2Hi] = speciesRange("h2o2.yaml");
  const auto [griLo, griHi] = speciesRange("gri30.yaml");
  ASSERT_LT(griHi, h2Hi) << "the table wants mechanisms of different ranges";
  // Set-up only: -t -1 integrates nothing.
  const RunCase h2 = RunCase::h2Air().endTime("-1");
  const RunCase gri = RunCase::griUsageExample().endTime("-1");
  auto outsideT = [](double T, double lo, double hi, const std::string& mech) {
    return "Error: -T is in K; " + text(T) + " K is outside " + text(lo) + " K to " + text(hi) +
           " K, where the thermodynamic data of every species of '" + mech +
           "' are valid. Give a temperature in that range, or --force to run with the data "
           "extrapolated\n";
  };
  const std::vector<Check> cases = {
      {"Pa for atm", h2.pressure("101325"),
       "Error: -P is in atm; 101325 atm is 1.03e+10 Pa, above the 1000 atm accepted without "
       "--force. Did you mean 1 atm (101325 Pa)? Give --force to run at 101325 atm anyway\n"},
      {"Pa for atm, 40 bar", h2.pressure("4e6"),
       "Error: -P is in atm; 4e+06 atm is 4.05e+11 Pa, above the 1000 atm accepted without "
       "--force. Did you mean 39.48 atm (4e+06 Pa)? Give --force to run at 4e+06 atm anyway\n"},
      {"just above 1000 atm", h2.pressure("1000.5"),
       "Error: -P is in atm; 1000.5 atm is 1.01e+08 Pa, above the 1000 atm accepted without "
       "--force. Give --force to run at 1000.5 atm anyway\n"},
      {"1000 atm", h2.pressure("1000"), ""},
      {"a millibar", h2.pressure("1e-3"), ""},
      {"2000 atm forced", h2.pressure("2000").flag("--force"), ""},
      // Forced, but its rates overflow: no integration could take a step.
      {"forced beyond double precision", h2.pressure("1e300").flag("--force"),
       "Error: the initial state at 1e+300 atm and 1200 K is beyond what double precision "
       "holds: its reaction rates or heat release are not finite numbers, so it cannot be "
       "integrated; give a lower pressure\n"},
      {"below the data", h2.temperature(h2Lo - 0.5), outsideT(h2Lo - 0.5, h2Lo, h2Hi, "h2o2.yaml")},
      {"room temperature", h2.temperature(298.15), outsideT(298.15, h2Lo, h2Hi, "h2o2.yaml")},
      {"above the data", h2.temperature(h2Hi + 0.5), outsideT(h2Hi + 0.5, h2Lo, h2Hi, "h2o2.yaml")},
      {"Celsius for kelvin, far too hot", h2.temperature(12000),
       outsideT(12000, h2Lo, h2Hi, "h2o2.yaml")},
      {"lowest temperature", h2.temperature(h2Lo), ""},
      {"highest temperature", h2.temperature(h2Hi), ""},
      {"forced below", h2.temperature(250).flag("--force"), ""},
      // The range is the mechanism's own: hotter than GRI-Mech's data, within h2o2's.
      {"above GRI-Mech's data", gri.temperature(griHi + 100),
       outsideT(griHi + 100, griLo, griHi, "gri30.yaml")},
      {"GRI-Mech's highest", gri.temperature(griHi), ""},
      {"within h2o2's", h2.temperature(griHi + 100), ""},
      {"forced above GRI-Mech's", gri.temperature(griHi + 100).flag("--force"), ""},
      // The same bound on the mixture by equivalence ratio.
      {"--phi below the data",
       h2.without("-c").temperature(250).flags(
           {"--phi", "1", "--fuel", "H2:1", "--oxidizer", "O2:1"}),
       outsideT(250, h2Lo, h2Hi, "h2o2.yaml")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.run.text());
    std::string dir = scratchDir();
    ToolResult r = runTool(c.run, dir);
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.out.find("Ignition Temperature"), std::string::npos);
      EXPECT_FALSE(fileExists(dir + "/output.dat"));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
    auto j = nlohmann::json::parse(readFile(dir + "/summary.json"));
    EXPECT_EQ(j["inputs"]["force"], c.run.text().find("--force") != std::string::npos);
    EXPECT_EQ(r.out.find("\nforce  : 1\n") != std::string::npos, j["inputs"]["force"].get<bool>());
  }
}

TEST(InputChecks, TheFirstPressureOfAHistoryIsHeldToTheSameBound) {
  const RunCase run = RunCase::h2Air().temperature(1000).endTime("5").flag("-d");
  const std::string inPa = "0 101325 0\n1e-3 101325 0\n2e-3 101325 0\n";
  std::string dir = scratchDir();
  writeFile(dir + "/dPdt.dat", inPa);
  ToolResult r = runTool(run, dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err,
            "Error: the pressures of dPdt.dat are in atm; its first, 101325 atm, is 1.03e+10 Pa, "
            "above the 1000 atm accepted without --force. Did you mean 1 atm (101325 Pa)? Give "
            "--force to run at 101325 atm anyway\n");
  EXPECT_FALSE(fileExists(dir + "/output.dat"));

  writeFile(dir + "/dPdt.dat", "0 1000 0\n1e-3 1000 0\n2e-3 1000 0\n");
  r = runTool(run.endTime("-1"), dir);
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(InputChecks, LimitsPrintTheBoundsARunHoldsItsValuesTo) {
  ToolResult r = runTool({"--limits"}, scratchDir());
  ASSERT_EQ(r.status, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_TRUE(j["T0_K"].is_null());
  EXPECT_EQ(j["P_atm"], nlohmann::json({0.0, 1000.0}));
  EXPECT_EQ(j["forced"], nlohmann::json({"T0_K", "P_atm"}));

  // Every bound is the one a run holds to: at the bound it runs, beyond it not.
  const auto [lo, hi] = speciesRange("gri30.yaml");
  std::string dir = scratchDir();
  r = runTool({"-m", "gri30.yaml", "--limits"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["T0_K"], nlohmann::json({lo, hi}));
  EXPECT_EQ(j["phase"], "gri30");
  EXPECT_EQ(listDir(dir), std::vector<std::string>{}) << "not even the run lock";
  const RunCase gri = RunCase::griUsageExample();
  struct Bound {
    std::string key, option;
    int end;  // 0: lower, 1: upper
    double beyond;
  };
  const std::vector<Bound> bounds = {
      {"T0_K", "-T", 0, -1},     {"T0_K", "-T", 1, 1},      {"P_atm", "-P", 1, 1},
      {"t1_s", "-t", 0, -1e-13}, {"t1_s", "-t", 1, 1},      {"atol", "-a", 0, -1e-31},
      {"atol", "-a", 1, 1e-7},   {"rtol", "-r", 0, -1e-16}, {"rtol", "-r", 1, 1e-4},
      {"ftol", "-f", 0, -1e-31}, {"ftol", "-f", 1, 1e-4},
  };
  for (const auto& b : bounds) {
    double at = j[b.key][b.end].get<double>();
    SCOPED_TRACE(b.option + " " + text(at));
    // Set-up only, unless the bound is that of -t itself.
    RunCase run = gri.endTime("-1");
    auto status = [&](double v) {
      char word[32];
      snprintf(word, sizeof word, "%.17g", v);
      RunCase c = run.set(b.option, word);
      if (b.option == "-t") c = c.set("-T", "300");  // nothing happens in 1 s at 300 K
      return runTool(c, scratchDir()).status;
    };
    EXPECT_EQ(status(at), 0);
    EXPECT_EQ(status(at + b.beyond), 255);
  }
}

}  // namespace
